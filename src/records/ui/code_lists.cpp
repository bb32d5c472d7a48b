/*
 * Fills list boxes and combo boxes with the entries of the code tables, each entry carrying its
 * code as item data, and then settles which entry is selected. CodeListBox hides which of the two
 * widgets it holds; the procedures hand entries from a builder function to add and, where an index
 * is applied, go on to select through Fill or FillReport. The box is passed by value, but a copy
 * holds the same widget pointer, so it changes the caller's widget.
 */
#include "records/ui/code_lists.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>

#include "core/ui/form_helpers.h"

namespace orv {

namespace {

QString Text(const std::string& s) { return FieldText(s); }

// Adds the entries, then applies the index by the shared rule.
void Fill(CodeListBox& box, const CodeEntries& entries, int index) {
  box.add(entries);
  box.select(index);
}

// The report lists: the first entry is selected before the index is applied.
void FillReport(CodeListBox& box, const CodeEntries& entries, int index) {
  box.add(entries);
  // An index past the end therefore leaves row 0 chosen instead of nothing: with 4 entries and
  // index 9, select(0) passes and 9 <= 3 fails. An index of -1 still ends with no selection.
  box.select(0);
  box.select(index);
}

}  // namespace

// Each constructor sets one of the two pointers, and a null list_ means the combo box is used. The
// widget handed in must therefore not be null.
int CodeListBox::count() const { return list_ ? list_->count() : combo_->count(); }

void CodeListBox::clear() {
  if (list_) {
    list_->clear();
  } else {
    combo_->clear();
  }
}

void CodeListBox::add(const CodeEntries& entries) {
  if (list_) {
    const QSignalBlocker quiet(list_);
    for (const auto& e : entries) {
      auto* item = new QListWidgetItem(Text(e.text));
      item->setData(Qt::UserRole, QVariant(e.code));
      list_->addItem(item);
    }
    return;
  }
  // A combo box selects the first entry added to an empty box by itself; the
  // list keeps the selection it had.
  const QSignalBlocker quiet(combo_);
  // For an empty combo box this is -1; the first addItem moves it to 0, and the restore below puts
  // -1 back while signals are still blocked. With entry 3 current, appending moves nothing and no
  // restore is made.
  const int before = combo_->currentIndex();
  for (const auto& e : entries) combo_->addItem(Text(e.text), QVariant(e.code));
  if (combo_->currentIndex() != before) combo_->setCurrentIndex(before);
}

int CodeListBox::currentIndex() const { return list_ ? list_->currentRow() : combo_->currentIndex(); }

void CodeListBox::setCurrentIndex(int index) {
  if (list_) {
    if (index < 0) {
      list_->setCurrentRow(-1);
      list_->clearSelection();
    } else {
      list_->setCurrentRow(index);
    }
  } else {
    combo_->setCurrentIndex(index < 0 ? -1 : index);
  }
}

void CodeListBox::select(int index) {
  // Negative values pass even on an empty box, as count() - 1 is at least -1. Index 3 in a box of
  // 3 entries fails 3 <= 2 and keeps the old selection.
  if (index <= count() - 1) setCurrentIndex(index);
}

// ---- Device and receiver types ----

void FillDeviceTypeList(CodeListBox box, int index, bool addAll) { Fill(box, DeviceTypeEntries(addAll), index); }

void FillSpeakerTypeList(CodeListBox box, int index, bool addAll) {
  // Clearing lets the list be filled again without doubling its entries. It also drops the old
  // selection, so an index past the end leaves the box with nothing selected.
  box.clear();
  Fill(box, SpeakerTypeEntries(addAll), index);
}

void FillAlertTypeList(CodeListBox box, int index) { Fill(box, AlertTypeEntries(), index); }
void FillAlertLengthList(CodeListBox box, int index) { Fill(box, AlertLengthEntries(), index); }

void FillPagerTypeList(CodeListBox box, int index, bool addAll, const std::string& service) {
  box.clear();
  Fill(box, PagerTypeEntries(addAll, service), index);
}

// ---- Services ----

void FillServiceList(CodeListBox box, int index, bool addAll, int deviceType) {
  box.clear();
  Fill(box, ServiceEntries(addAll, deviceType, TransmitterSlotsPresent()), index);
}

void FillOutputPortList(CodeListBox box, int index) {
  FillOutputPortList(box, index, SerialPortChoices());
}

void FillOutputPortList(CodeListBox box, int, const std::vector<SerialPortChoice>& ports) {
  // The count below covers the whole box, entries from before this call included, so "None" with
  // code 0 appears only when the box would otherwise stay empty.
  box.add(OutputPortEntries(ports));
  if (box.count() > 0) {
    box.setCurrentIndex(0);
  } else {
    box.add({{"None", 0}});
    box.setCurrentIndex(-1);
  }
}

// ---- Pager codes ----

void FillBaudRateList(CodeListBox box, int index, bool addAll) { Fill(box, BaudRateEntries(addAll), index); }
void FillPagingFormatList(CodeListBox box, int index, bool addAll) { Fill(box, PagingFormatEntries(addAll), index); }
void FillModeList(CodeListBox box, int index, bool addAll) { Fill(box, ModeEntries(addAll), index); }
void FillRepeatList(CodeListBox box, int index, bool addNone) { Fill(box, RepeatEntries(addNone), index); }
void FillGroupList(CodeListBox box, int index, bool addAll, bool addBlank) {
  Fill(box, GroupEntries(addAll, addBlank), index);
}

// ---- Priorities, repeat times and report filters ----

void FillPriorityList(CodeListBox box, int index, bool addSource) { Fill(box, PriorityEntries(addSource), index); }
// Here maximum comes before the index, unlike in the neighbouring procedures; both are int, so
// swapped arguments still compile.
void FillRepeatTimeList(CodeListBox box, int maximum, int index) { Fill(box, RepeatTimeEntries(maximum), index); }
void FillSortByList(CodeListBox box, int index) { FillReport(box, SortByEntries(), index); }
void FillSortOrderList(CodeListBox box, int index) { FillReport(box, SortOrderEntries(), index); }
void FillSourceFilterList(CodeListBox box, int index) { FillReport(box, SourceFilterEntries(), index); }
void FillEventSourceTypeList(CodeListBox box, int index) { FillReport(box, EventSourceTypeEntries(), index); }

// ---- Serial protocols and port settings ----

void FillProtocolList(CodeListBox box, int) { box.add(ProtocolEntries()); }
void FillSpeedList(CodeListBox box, int) { box.add(SpeedEntries()); }
void FillDataBitsList(CodeListBox box, int) { box.add(DataBitsEntries()); }
void FillParityList(CodeListBox box, int) { box.add(ParityEntries()); }
void FillStopBitsList(CodeListBox box, int) { box.add(StopBitsEntries()); }
void FillCommTypeList(CodeListBox box, int) { box.add(CommTypeEntries()); }
void FillPABXLineTypeList(CodeListBox box, int) { box.add(PABXLineTypeEntries()); }
void FillIDSuffixList(CodeListBox box, int) { box.add(IDSuffixEntries()); }
void FillRowDelimiterList(CodeListBox box, int index) { Fill(box, RowDelimiterEntries(), index); }
// The second argument is the number passed to the entry builder, not a selection index; nothing is
// selected.
void FillCOMPortList(CodeListBox box, int count) { box.add(COMPortEntries(count)); }

// ---- Activation plans, weekdays, pendant inputs, speech rates ----

void FillActivationPlanList(CodeListBox box, int index) { Fill(box, ActivationPlanEntries(), index); }
void FillWeekdayList(CodeListBox box, int index) { Fill(box, WeekdayEntries(), index); }
void FillPendantInputList(CodeListBox box, int index) { Fill(box, PendantInputEntries(), index); }
void FillSpeechRateList(CodeListBox box, int index, bool addNone) { Fill(box, SpeechRateEntries(addNone), index); }

}  // namespace orv
