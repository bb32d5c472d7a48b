// The voice message list: only active, recorded messages, appended with their
// numbers as item data, nothing selected.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <filesystem>

#include "../voice_fixture.h"
#include "alerts/ui/option_lists_ui.h"
#include "records/tables.h"

namespace orv {
namespace {

class VoiceList : public test::VoiceFileTest {};

TEST_F(VoiceList, ListsActiveRecordedMessagesOnly) {
  StoreMessage(1, "Evacuate", "Y");
  StoreMessage(2, "Lockdown", "Y");   // no recording
  StoreMessage(3, "All clear", "N");  // inactive
  StoreMessage(12, "Shelter", "Y");
  Record("MsgVoice/001.WAV");
  Record("MsgVoice/003.WAV");
  Record("MsgVoice/012.wav");

  QComboBox box;
  box.addItem("kept", 0);
  QSignalSpy spy(&box, &QComboBox::currentIndexChanged);
  FillVoiceMessageList(&box, 2);
  ASSERT_EQ(box.count(), 3);
  EXPECT_EQ(box.itemText(1).toStdString(), "001 - Evacuate                 ");
  EXPECT_EQ(box.itemData(1).toInt(), 1);
  EXPECT_EQ(box.itemText(2).toStdString(), "012 - Shelter                  ");
  EXPECT_EQ(box.itemData(2).toInt(), 12);
  EXPECT_EQ(box.currentIndex(), 0);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(gVoiceMessages.empty());  // the table was reloaded
}

TEST_F(VoiceList, ADamagedMessageNumberIsSkipped) {
  StoreMessage(2, "Lockdown", "Y");
  Record("MsgVoice/001.WAV");
  Record("MsgVoice/002.WAV");
  // Record 1 as a damaged file may hold it: a number far beyond any message.
  VoiceMessageRecord damaged;
  damaged.MessageNo = "9E9";
  damaged.Description = vb::FixedWidth("Damaged", 25);
  damaged.Active = "Y";
  recfile::Write(dataDir.file("System/PPM_Voice.DBS"), 1, damaged.ToBytes());

  QComboBox box;
  FillVoiceMessageList(&box);
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemData(0).toInt(), 2);
}

TEST_F(VoiceList, NoRecordingsGiveAnEmptyList) {
  QComboBox box;
  FillVoiceMessageList(&box);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.currentIndex(), -1);
}

TEST_F(VoiceList, ATableThatCannotBeLoadedLeavesTheBoxAsItWas) {
  // The System folder is a file: the loader fails and reports it.
  std::filesystem::remove_all(dataDir.file("System"));
  test::WriteText(dataDir.file("System"), "");
  Record("MsgVoice/001.WAV");
  QComboBox box;
  box.addItem("kept", 0);
  FillVoiceMessageList(&box);
  EXPECT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemText(0), "kept");
}

}  // namespace
}  // namespace orv
