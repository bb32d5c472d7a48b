/*
 * Checks the functions that fill a list box or combo box with the coded choices of a setting: the
 * texts, the number stored with an entry under Qt::UserRole, the count and the entry that is
 * current afterwards. One table of cases drives the bulk of them, running a case on a fresh
 * QListWidget and a fresh QComboBox through the Box interface, because the result must be the same
 * on both. Fills that depend on the transmitter slots or the port table have tests in a fixture
 * for shared state, as they write globals. The last test uses the widgets directly to watch their
 * signals.
 */
#include "records/ui/code_lists.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "core/installation.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv {
namespace {

// Tests that set the installation values or fill the port table.
class CodeListsOfTheInstallation : public test::SharedStateTest {};

// Both kinds of box behind one face, so every case runs on each.
struct Box {
  // The boxes are held and destroyed through unique_ptr<Box>, which needs the virtual destructor
  // to destroy the widget inside.
  virtual ~Box() = default;
  // Refers to the widget held by this box, so the result may be used only while the box lives.
  virtual CodeListBox target() = 0;
  virtual void addExisting(const QString& text) = 0;
  virtual void select(int index) = 0;
  virtual int count() const = 0;
  virtual QString text(int i) const = 0;
  // An entry without a stored code also reads as 0, since toInt of an empty QVariant gives 0. An
  // expected 0 therefore does not by itself show that a code was stored.
  virtual int code(int i) const = 0;
  virtual int current() const = 0;
};
// QListWidget hands out its entries as item pointers, null when the row is out of range, so text
// and code need a valid index.
struct ListBox : Box {
  QListWidget w;
  CodeListBox target() override { return &w; }
  void addExisting(const QString& t) override { w.addItem(t); }
  void select(int i) override { w.setCurrentRow(i); }
  int count() const override { return w.count(); }
  QString text(int i) const override { return w.item(i)->text(); }
  int code(int i) const override { return w.item(i)->data(Qt::UserRole).toInt(); }
  int current() const override { return w.currentRow(); }
};
// QComboBox makes the first entry added to an empty box current by itself, which QListWidget does
// not. A case that expects -1 on both kinds thus also checks that the fill does not leave that
// automatic choice behind.
struct ComboBox : Box {
  QComboBox w;
  CodeListBox target() override { return &w; }
  void addExisting(const QString& t) override { w.addItem(t); }
  void select(int i) override { w.setCurrentIndex(i); }
  int count() const override { return w.count(); }
  QString text(int i) const override { return w.itemText(i); }
  int code(int i) const override { return w.itemData(i, Qt::UserRole).toInt(); }
  int current() const override { return w.currentIndex(); }
};

// The list comes first and the combo box second; KindName turns the same positions into the names
// shown in a failure.
std::vector<std::unique_ptr<Box>> BothKinds() {
  std::vector<std::unique_ptr<Box>> out;
  out.push_back(std::make_unique<ListBox>());
  out.push_back(std::make_unique<ComboBox>());
  return out;
}
const char* KindName(size_t i) { return i == 0 ? "list" : "combo"; }

// firstNew tells a fill that appends from one that replaces: with 2 entries before, an appending
// fill starts at 2 and a replacing one at 0. In selected, -1 stands for no current entry.
struct FillCase {
  const char* name;
  std::function<void(CodeListBox)> fill;
  int existing;           // entries in the box before the fill (the first selected)
  int count;              // entries afterwards
  int firstNew;           // position of the first entry the fill added
  const char* firstText;  // its text
  int firstCode;          // its item code
  int selected;           // current entry afterwards
};

TEST(CodeLists, FillAddsClearsAndSelectsByItsRule) {
  // The index counts over the whole box, old entries included. "device types last" has 2 old and 9
  // new entries, so index 10 is the last one. Index 11 is past the end and leaves the old entry 0
  // current, while a speaker list, which was cleared first, is left with -1. "device types kept"
  // adds the leading entry too: 2 + 1 + 9 = 12.
  const FillCase cases[] = {
      // Adds after existing entries, with the leading entry when asked.
      {"device types", [](CodeListBox b) { FillDeviceTypeList(b, 0); }, 0, 9, 0, "Wireless Speaker", 1, 0},
      {"device types kept", [](CodeListBox b) { FillDeviceTypeList(b, -1, true); }, 2, 12, 2, "All Device Types", 0,
       -1},
      {"device types index past end", [](CodeListBox b) { FillDeviceTypeList(b, 11); }, 2, 11, 2,
       "Wireless Speaker", 1, 0},
      {"device types last", [](CodeListBox b) { FillDeviceTypeList(b, 10); }, 2, 11, 2, "Wireless Speaker", 1, 10},
      // The speaker, pager and service lists replace their contents.
      {"speaker types", [](CodeListBox b) { FillSpeakerTypeList(b, 1, true); }, 3, 5, 0, "All", 0, 1},
      {"speaker types, index past end", [](CodeListBox b) { FillSpeakerTypeList(b, 4); }, 3, 4, 0, "Tone / Bell", 1,
       -1},
      {"pager types W", [](CodeListBox b) { FillPagerTypeList(b, 0, true, "W"); }, 2, 4, 0, "All", 0, 0},
      {"pager types T", [](CodeListBox b) { FillPagerTypeList(b, 5, false, "T"); }, 2, 6, 0, "Alphanumeric", 2, 5},
      {"pager types no service", [](CodeListBox b) { FillPagerTypeList(b, 2); }, 0, 3, 0, "Alphanumeric", 2, 2},
      {"services pager", [](CodeListBox b) { FillServiceList(b, 0, false, 4); }, 2, 4, 0, "Local TX", 10, 0},
      {"services type 12 + all", [](CodeListBox b) { FillServiceList(b, 0, true, 12); }, 1, 1, 0, "All", 1, 0},
      {"alert types", [](CodeListBox b) { FillAlertTypeList(b, 98); }, 0, 99, 0, "01", 1, 98},
      {"alert lengths", [](CodeListBox b) { FillAlertLengthList(b, 0); }, 1, 10, 1, "1", 1, 0},
      // Pager code lists: no clearing; twice doubles.
      {"baud + all", [](CodeListBox b) { FillBaudRateList(b, 2, true); }, 0, 3, 0, "All", 0, 2},
      {"formats", [](CodeListBox b) { FillPagingFormatList(b, 0); }, 4, 8, 4, "POCSAG", 0, 0},
      {"modes + all", [](CodeListBox b) { FillModeList(b, 1, true); }, 0, 5, 0, "All", 0, 1},
      {"repeat + none", [](CodeListBox b) { FillRepeatList(b, 0, true); }, 0, 6, 0, "None", 0, 0},
      {"groups all+blank", [](CodeListBox b) { FillGroupList(b, 1, true, true); }, 0, 101, 0, "All", 0, 1},
      // Priorities and repeat times.
      {"priorities", [](CodeListBox b) { FillPriorityList(b, 4); }, 0, 9, 0, "1 - Min", 1, 4},
      {"priorities + source", [](CodeListBox b) { FillPriorityList(b, 4, true); }, 0, 10, 0, "Source", 0, 4},
      {"repeat times 0", [](CodeListBox b) { FillRepeatTimeList(b, 0, 0); }, 0, 1, 0, "None", 0, 0},
      {"repeat times 99", [](CodeListBox b) { FillRepeatTimeList(b, 99, 5); }, 0, 100, 0, "None", 0, 5},
      // Report lists select their first entry before the index.
      {"sort by, index 7", [](CodeListBox b) { FillSortByList(b, 7); }, 0, 3, 0, "Device ID", 0, 0},
      {"sort order", [](CodeListBox b) { FillSortOrderList(b, 1); }, 0, 2, 0, "Ascending", 0, 1},
      {"source filter", [](CodeListBox b) { FillSourceFilterList(b, 9); }, 0, 6, 0, "All", 0, 0},
      {"event source", [](CodeListBox b) { FillEventSourceTypeList(b, 4); }, 0, 5, 0, "All", 0, 4},
      {"event source -1", [](CodeListBox b) { FillEventSourceTypeList(b, -1); }, 0, 5, 0, "All", 0, -1},
      // Port setting lists select nothing.
      {"protocols", [](CodeListBox b) { FillProtocolList(b, 5); }, 0, 19, 0, "None", 0, -1},
      {"protocols kept", [](CodeListBox b) { FillProtocolList(b); }, 1, 20, 1, "None", 0, 0},
      {"speeds", [](CodeListBox b) { FillSpeedList(b); }, 0, 9, 0, "300", 1, -1},
      {"data bits", [](CodeListBox b) { FillDataBitsList(b); }, 0, 5, 0, "4", 1, -1},
      {"parity", [](CodeListBox b) { FillParityList(b); }, 0, 5, 0, "Even", 1, -1},
      {"stop bits", [](CodeListBox b) { FillStopBitsList(b); }, 0, 3, 0, "1", 1, -1},
      {"comm types", [](CodeListBox b) { FillCommTypeList(b); }, 0, 3, 0, "Input", 1, -1},
      {"pabx types", [](CodeListBox b) { FillPABXLineTypeList(b); }, 0, 2, 0, "Dial In", 1, -1},
      {"id suffixes", [](CodeListBox b) { FillIDSuffixList(b); }, 0, 3, 0, "<CR>", 1, -1},
      {"row delimiters", [](CodeListBox b) { FillRowDelimiterList(b, 0); }, 0, 8, 0, " <CR>", 13, 0},
      {"com ports 2", [](CodeListBox b) { FillCOMPortList(b, 2); }, 0, 2, 0, "COM 1", 1, -1},
      {"com ports 0", [](CodeListBox b) { FillCOMPortList(b, 0); }, 1, 1, 0, "existing 0", 0, 0},
      // Plans, weekdays, pendant inputs, speech rates.
      {"plans", [](CodeListBox b) { FillActivationPlanList(b, 0); }, 0, 5, 0, "Always Active", 1, 0},
      {"weekdays", [](CodeListBox b) { FillWeekdayList(b, 6); }, 0, 7, 0, "Sunday", 1, 6},
      {"pendant inputs", [](CodeListBox b) { FillPendantInputList(b, 4); }, 0, 5, 0, "Button / Alarm 1", 1, 4},
      {"speech rates + none", [](CodeListBox b) { FillSpeechRateList(b, 8, true); }, 0, 22, 0, "None", 0, 8},
      {"speech rates", [](CodeListBox b) { FillSpeechRateList(b, 7); }, 0, 21, 0, "-10 (Very Slow)", -10, 7},
  };
  for (const auto& c : cases) {
    // New boxes for each case, as many fills append and would otherwise count the entries of the
    // case before.
    auto boxes = BothKinds();
    for (size_t k = 0; k < boxes.size(); ++k) {
      Box& box = *boxes[k];
      for (int i = 0; i < c.existing; ++i) box.addExisting(QString("existing %1").arg(i));
      // With an old entry current, a fill that leaves the selection alone (0, as in "protocols
      // kept") can be told from one that takes it away (-1, as in "device types kept").
      if (c.existing > 0) box.select(0);
      c.fill(box.target());
      const std::string where = std::string(c.name) + " / " + KindName(k);
      // Stops the test on a wrong count, since the reads below would otherwise go to a row that
      // may not exist.
      ASSERT_EQ(box.count(), c.count) << where;
      // Skips the look at an entry when the box ends before that position. In "com ports 0" the
      // fill adds nothing, and the entry looked at is the old "existing 0", whose code reads 0.
      if (c.count > c.firstNew) {
        EXPECT_EQ(box.text(c.firstNew).toStdString(), c.firstText) << where;
        EXPECT_EQ(box.code(c.firstNew), c.firstCode) << where;
      }
      EXPECT_EQ(box.current(), c.selected) << where;
    }
  }
}

// A code is not the position in the list: the pendant input at position 4 has code 6, and the
// protocols at 1 and 18 have codes 13 and 12. Code that stores a choice must therefore take the
// item's code and not its row.
TEST(CodeLists, ItemCodesFollowTheEntries) {
  for (auto& box : BothKinds()) {
    FillPendantInputList(box->target(), 0);
    EXPECT_EQ(box->text(4), "Horizontal Position");
    EXPECT_EQ(box->code(4), 6);
    FillPendantInputList(box->target(), 0);  // a second fill doubles the entries
    EXPECT_EQ(box->count(), 10);
    // Position 9 is the fifth entry of the second fill (5 + 4) and carries the same code as
    // position 4.
    EXPECT_EQ(box->code(9), 6);
  }
  for (auto& box : BothKinds()) {
    FillProtocolList(box->target());
    EXPECT_EQ(box->text(18), "Hot-Standby Monitor");
    EXPECT_EQ(box->code(18), 12);
    EXPECT_EQ(box->code(1), 13);
  }
  for (auto& box : BothKinds()) {
    // With the blank entry and without "All", the blank takes position 0, so the text "99" stands
    // at position 99. Index -1 leaves nothing current.
    FillGroupList(box->target(), -1, false, true);
    EXPECT_EQ(box->text(0), "");
    EXPECT_EQ(box->text(99), "99");
    EXPECT_EQ(box->current(), -1);
  }
}

TEST_F(CodeListsOfTheInstallation, ServiceListReadsTheTransmitterSlots) {
  // A slot with address 0 is left out, and the names keep the slot's own number counted from 1:
  // slots 0 and 2 give "TX 1" and "TX 3", with no "TX 2" between them.
  gPCCardAddress = {0x2A0, 0, 0x2B0, 0};
  for (auto& box : BothKinds()) {
    FillServiceList(box->target(), 1, false, 4);
    // Two more than the 4 entries of the "services pager" case above, one for each slot in use.
    ASSERT_EQ(box->count(), 6);
    EXPECT_EQ(box->text(1), "PC Card TX 1");
    EXPECT_EQ(box->text(2), "PC Card TX 3");
    EXPECT_EQ(box->code(2), 1);
    EXPECT_EQ(box->text(3), "Widearea");
    EXPECT_EQ(box->current(), 1);
  }
}

TEST_F(CodeListsOfTheInstallation, SendViaListSelectsTheFirstPortOrShowsNone) {
  // Just the middle port fits: port 2 has the same protocol but 3 as its last value, and port 4
  // has the right last value but another protocol. A list that looked at one of the two alone
  // would show more than one entry.
  const std::vector<SerialPortChoice> ports = {{2, kProtocolLocalTx, 3}, {3, kProtocolLocalTx, 2},
                                               {4, kProtocolTnpp, 2}};
  for (auto& box : BothKinds()) {
    // Index 5 is past the single entry, and the first entry becomes current instead.
    FillOutputPortList(box->target(), 5, ports);
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->text(0), "Local TX (Serial Port 3)");
    EXPECT_EQ(box->code(0), 3);
    EXPECT_EQ(box->current(), 0);
  }
  for (auto& box : BothKinds()) {
    // No port fits, so "None" is shown with code 0. It is not made current, although index 0 was
    // asked for.
    FillOutputPortList(box->target(), 0, {{4, kProtocolTnpp, 2}});
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->text(0), "None");
    EXPECT_EQ(box->code(0), 0);
    EXPECT_EQ(box->current(), -1);
  }
  // From the loaded port table.
  gSerialPorts.assign(7, PortSettingsRecord{});
  // Entry 6 is port 7, the number that appears in the text and as the code. The six ports before
  // it keep their default records and are not listed.
  gSerialPorts[6].Protocol = "10";
  gSerialPorts[6].CommType = "2";
  gMaxSerialPorts = 7;
  for (auto& box : BothKinds()) {
    // The old entry stays, as this fill does not clear the box, so the port lands at position 1
    // and the current entry is the old one at 0.
    box->addExisting("existing");
    FillOutputPortList(box->target());
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->text(1), "COMP2 (Serial Port 7)");
    EXPECT_EQ(box->code(1), 7);
    EXPECT_EQ(box->current(), 0);  // the first entry of the list, as it stands
  }
  // The table is now empty while gMaxSerialPorts still says 7, so the fill may not index the table
  // by the capacity alone. It falls back to "None".
  gSerialPorts.clear();
  for (auto& box : BothKinds()) {
    FillOutputPortList(box->target());
    EXPECT_EQ(box->text(0), "None");
  }
}

// Code connected to a box's change signal would run in the middle of a fill if adding entries set
// it off. The spies count the signals: none while entries are added, one for the selection at the
// end.
TEST(CodeLists, SelectingSignalsButAddingDoesNot) {
  QComboBox combo;
  QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
  FillProtocolList(&combo);  // selects nothing: no signal, nothing current
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(combo.currentIndex(), -1);
  // The box holds 19 protocols and then 7 weekdays, so index 20 is the second weekday. One signal
  // for seven added entries shows that it came from the selection.
  FillWeekdayList(&combo, 20);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(combo.currentIndex(), 20);

  QListWidget list;
  QSignalSpy rowChanged(&list, &QListWidget::currentRowChanged);
  FillSpeedList(&list);
  EXPECT_EQ(rowChanged.count(), 0);
  // Nine speeds are already there, so row 3 is a speed and not a weekday: the index is again one
  // of the whole box.
  FillWeekdayList(&list, 3);
  EXPECT_EQ(rowChanged.count(), 1);
  EXPECT_EQ(list.currentRow(), 3);
  // A list widget keeps the current row and the selected items apart, so both are checked, here
  // and after the fill with -1, which must clear both.
  EXPECT_TRUE(list.item(3)->isSelected());
  FillWeekdayList(&list, -1);
  EXPECT_EQ(list.currentRow(), -1);
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

}  // namespace
}  // namespace orv
