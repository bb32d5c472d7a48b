// Filling the option lists into combo boxes: item data, clearing, the leading
// entries and the selection rule.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>

#include "alerts/ui/option_lists_ui.h"

namespace orv {
namespace {

// Fills combo boxes through the option list functions and checks what a user and the calling code
// would read back: texts, codes held as item data, and the current entry. A position passed to a
// fill selects by index, not by code. Some lists append to what the box holds and others clear it
// first, so several tests fill the same box twice.
TEST(OptionListsUi, EntriesCarryTheirCodesAsItemData) {
  QComboBox box;
  FillAlertRepeatList(&box, 0);
  ASSERT_EQ(box.count(), 13);
  EXPECT_EQ(box.itemText(9), "20");
  // Index, text and code are three different things: index 9 shows "20" and carries code 65.
  EXPECT_EQ(box.itemData(9, Qt::UserRole).toInt(), 65);
  EXPECT_EQ(box.itemData(12, Qt::UserRole).toInt(), 68);
  EXPECT_EQ(box.currentIndex(), 0);
  EXPECT_EQ(box.currentText(), "1");
}

TEST(OptionListsUi, AppendingListsAddAgainClearingListsReplace) {
  struct Case {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to; it hides the differing
    // parameters of the fill functions.
    void (*fill)(QComboBox*);
    int once;
    int twice;
  };
  // The last two numbers tell the kinds apart: a list that appends doubles, as 3 to 6, and one
  // that clears stays, as 34 and 34.
  const Case cases[] = {
      {"contact action", [](QComboBox* b) { FillContactActionList(b, 0); }, 3, 6},
      {"audio type", [](QComboBox* b) { FillAudioTypeList(b, 0, false); }, 3, 3},
      {"display slot", [](QComboBox* b) { FillDisplaySlotList(b, 0); }, 65, 130},
      {"display colour", [](QComboBox* b) { FillDisplayColorList(b, 0, false); }, 34, 34},
      {"display effect", [](QComboBox* b) { FillDisplayEffectList(b, 0, true); }, 25, 25},
      {"alert level", [](QComboBox* b) { FillAlertLevelList(b, 0, true); }, 5, 10},
      {"siren message", [](QComboBox* b) { FillSirenMessageList(b, 0); }, 31, 62},
      {"sync slot", [](QComboBox* b) { FillSyncSlotList(b, 0); }, 4, 8},
  };
  for (const auto& c : cases) {
    QComboBox box;
    c.fill(&box);
    EXPECT_EQ(box.count(), c.once) << c.name;
    c.fill(&box);
    EXPECT_EQ(box.count(), c.twice) << c.name;
  }
}

TEST(OptionListsUi, LeadingEntriesAndFirstSelection) {
  QComboBox level;
  FillAlertLevelList(&level, 0, true);
  EXPECT_EQ(level.currentText(), "0 - Default");
  EXPECT_EQ(level.currentData().toInt(), 0);

  QComboBox audio;
  // An entry from before the fill must be gone: four entries are "All" and the three audio types,
  // not five.
  audio.addItem("stale", 42);
  FillAudioTypeList(&audio, 0, true);
  ASSERT_EQ(audio.count(), 4);
  EXPECT_EQ(audio.currentText(), "All");
  EXPECT_EQ(audio.currentData().toInt(), 0);

  QComboBox effect;
  // The leading entry moves the others down by one, so "Hold" is at position 1 with it and at 0
  // without it.
  FillDisplayEffectList(&effect, 1, true);
  EXPECT_EQ(effect.currentText(), "Hold");
  FillDisplayEffectList(&effect, 0, false);
  EXPECT_EQ(effect.currentText(), "Hold");

  const std::pair<void (*)(QComboBox*), const char*> firsts[] = {
      {[](QComboBox* b) { FillSirenCommandList(b, 0); }, "Alert Steady Tone (3 Minutes)"},
      {[](QComboBox* b) { FillSirenActionList(b, 0); }, "Activate"},
      {[](QComboBox* b) { FillSirenMessageList(b, 0); }, "001"},
      {[](QComboBox* b) { FillIndicatorTypeList(b, 0); }, "Event Trigger"},
      {[](QComboBox* b) { FillDisplaySlotList(b, 0); }, "01"},
      {[](QComboBox* b) { FillDisplayFontList(b, 0, false); }, "7 Dots Height"},
  };
  for (const auto& [fill, text] : firsts) {
    QComboBox box;
    fill(&box);
    EXPECT_EQ(box.currentText().toStdString(), text);
  }
}

TEST(OptionListsUi, PositionBeyondTheEndOrMinusOneLeavesNothingSelected) {
  QComboBox beyond;
  // The list has three entries, at positions 0 to 2, so 3 is the first one past the end.
  FillContactActionList(&beyond, 3);
  EXPECT_EQ(beyond.currentIndex(), -1);
  EXPECT_EQ(beyond.currentText(), "");
  // An empty box text translates to the default code.
  EXPECT_EQ(TranslateContactAction(beyond.currentText().toStdString(), false), "1");

  QComboBox kept;
  FillContactActionList(&kept, 2);
  // This list appends, so the box now has six entries; 99 is past them too, and the earlier
  // selection stays.
  FillContactActionList(&kept, 99);
  EXPECT_EQ(kept.currentIndex(), 2);

  QComboBox none;
  FillDisplayAlignmentList(&none, 1, false);
  // Unlike a position past the end, -1 takes an existing selection away.
  FillDisplayAlignmentList(&none, -1, false);
  EXPECT_EQ(none.currentIndex(), -1);
}

TEST(OptionListsUi, SelectingAnEntryReportsAChangeOnce) {
  QComboBox box;
  // Qt selects the first entry added to an empty box and signals it. Only the final selection may
  // be reported here, so the spy must see 17 and no earlier 0.
  QSignalSpy spy(&box, &QComboBox::currentIndexChanged);
  FillSirenCommandList(&box, 17);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 17);
  EXPECT_EQ(box.currentText(), "Strobe");
  EXPECT_EQ(box.currentData().toInt(), 20);
}

}  // namespace
}  // namespace orv
