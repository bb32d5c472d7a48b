// Fill procedures of the code tables: each puts display texts into a list box
// or combo box with the code as item data (Qt::UserRole). Entries go at the
// end; only FillSpeakerTypeList, FillPagerTypeList and FillServiceList clear
// the box first. Where a procedure takes a selection index, it is applied after
// the entries are added when it is not greater than the index of the last
// entry (-1 clears the selection; a larger index leaves it as it was). Adding
// entries never changes the selection by itself. Selecting emits the box's
// change signals, as a choice of the user would.
#pragma once

#include <string>

#include "records/code_tables.h"

class QComboBox;
class QListWidget;

namespace orv {

// A list box or a combo box, so that each procedure serves both.
class CodeListBox {
 public:
  CodeListBox(QListWidget* list) : list_(list) {}  // NOLINT(google-explicit-constructor)
  CodeListBox(QComboBox* combo) : combo_(combo) {}  // NOLINT(google-explicit-constructor)

  int count() const;
  void clear();
  // Appends the entries without touching the selection or emitting signals.
  void add(const CodeEntries& entries);
  int currentIndex() const;
  void setCurrentIndex(int index);
  // The selection rule shared by the Fill procedures (see above).
  void select(int index);

 private:
  QListWidget* list_ = nullptr;
  QComboBox* combo_ = nullptr;
};

// Device and receiver types.
void FillDeviceTypeList(CodeListBox box, int index = 0, bool addAll = false);
void FillSpeakerTypeList(CodeListBox box, int index = 0, bool addAll = false);
void FillAlertTypeList(CodeListBox box, int index = 0);
void FillAlertLengthList(CodeListBox box, int index = 0);
void FillPagerTypeList(CodeListBox box, int index = 0, bool addAll = false, const std::string& service = "");

// Services. FillServiceList offers the PC-card slots that have a base
// address; FillOutputPortList the output ports of gSerialPorts (or the ports
// given), ignores its index, selects the first entry of a non-empty list and
// otherwise adds "None" unselected.
void FillServiceList(CodeListBox box, int index = 0, bool addAll = false, int deviceType = 0);
void FillOutputPortList(CodeListBox box, int index = 0);
void FillOutputPortList(CodeListBox box, int index, const std::vector<SerialPortChoice>& ports);

// Pager codes.
void FillBaudRateList(CodeListBox box, int index = 0, bool addAll = false);
void FillPagingFormatList(CodeListBox box, int index = 0, bool addAll = false);
void FillModeList(CodeListBox box, int index = 0, bool addAll = false);
void FillRepeatList(CodeListBox box, int index = 0, bool addNone = false);
void FillGroupList(CodeListBox box, int index = 0, bool addAll = false, bool addBlank = false);

// Priorities, repeat times and report filters. The four report lists select
// their first entry before the index is applied.
void FillPriorityList(CodeListBox box, int index = 0, bool addSource = false);
void FillRepeatTimeList(CodeListBox box, int maximum, int index = 0);
void FillSortByList(CodeListBox box, int index = 0);
void FillSortOrderList(CodeListBox box, int index = 0);
void FillSourceFilterList(CodeListBox box, int index = 0);
void FillEventSourceTypeList(CodeListBox box, int index = 0);

// Serial protocols and port settings. These select nothing; the second
// argument of the lists without a selection index is ignored.
void FillProtocolList(CodeListBox box, int unused = 0);
void FillSpeedList(CodeListBox box, int unused = 0);
void FillDataBitsList(CodeListBox box, int unused = 0);
void FillParityList(CodeListBox box, int unused = 0);
void FillStopBitsList(CodeListBox box, int unused = 0);
void FillCommTypeList(CodeListBox box, int unused = 0);
void FillPABXLineTypeList(CodeListBox box, int unused = 0);
void FillIDSuffixList(CodeListBox box, int unused = 0);
void FillRowDelimiterList(CodeListBox box, int index = 0);  // applies its index
void FillCOMPortList(CodeListBox box, int count);

// Activation plans, weekdays, pendant inputs, speech rates.
void FillActivationPlanList(CodeListBox box, int index = 0);
void FillWeekdayList(CodeListBox box, int index = 0);
void FillPendantInputList(CodeListBox box, int index = 0);
void FillSpeechRateList(CodeListBox box, int index = 0, bool addNone = false);

}  // namespace orv
