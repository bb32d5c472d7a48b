// The seven report windows on the frame: their controls, and the filter,
// sort and heading each builds.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include <cmath>

#include "core/globals.h"
#include "core/installation.h"
#include "core/ui/form_helpers.h"
#include "monitor/archive.h"
#include "records/ui/code_lists.h"
#include "reports/report_tables.h"
#include "reports/ui/report_window.h"

namespace orv {

namespace {

// Reads the leading number of a box's text, so "0012" gives 12 and text without a number gives 0.
// An infinite or NaN result is turned into 0 first, because casting one to an integer is
// undefined. The device filters use it to compare by value, whatever the leading zeros.
long long WholeValue(const QString& t) {
  const double v = vb::Val(t.trimmed().toStdString());
  return std::isfinite(v) ? static_cast<long long>(v) : 0;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The source part shared by the activity, failed and statistics filters:
// base is the device and date part (for "All" the whole filter).
QString SourcePart(QComboBox* cmbSource, const QString& base, bool baseIsEmpty) {
  // There are three outcomes: no source clause for the first entry or no selection (index 0 or
  // -1), one exact match per name for lines and serial ports, and a prefix match for other
  // sources. With an empty base and no source chosen the result is empty, which restricts nothing.
  const int pos = cmbSource->currentIndex();
  const QString text = cmbSource->currentText();
  if (pos <= 0) return base;
  // These two entries are recognised by their displayed text. If the list's wording changed, they
  // would fall through to the prefix match below and the numbered descriptions would no longer be
  // looked up.
  if (text == "Line" || text == "Serial Port Data Stream") {
    const bool line = text == "Line";
    // The table names an event of a numbered line or port by that line's or
    // port's description, and one without a number by the generic name: one
    // clause for each name, so that the events of every line or port are
    // selected. An installation without any still gets the generic one, so
    // that the period and the device range hold.
    const int count = line ? gMaxPABXLines : gMaxSerialPorts;
    // The generic name goes in first, so the list of clauses is never empty even when count is 0.
    QStringList names{text};
    for (int n = 1; n <= count; ++n) {
      // The call gets its own copy, so the loop counter stays as it is whatever happens to the
      // argument.
      int index = n;
      const QString name = Q(GetSourceName(line ? "53" : "56", index));
      // Blank descriptions are skipped and repeated ones are taken once: "Lobby", "" and "Lobby"
      // on three lines add a single name after the generic one.
      if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    QStringList clauses;
    // The base is repeated inside each pair of brackets because the clauses are joined by OR. If
    // it stood in the first one only, events of the other names would be selected from outside the
    // period and device range. Two names A and B give (base AND Source = 'A') OR (base AND Source
    // = 'B').
    for (const QString& name : names)
      clauses << (baseIsEmpty ? "(Source = '" + TypedLiteral(name) + "') "
                              : "(" + base + " AND Source = '" + TypedLiteral(name) + "') ");
    return clauses.join(" OR ");
  }
  // Here "AND" follows base directly, so a base that is not empty must end with a blank, as those
  // of both callers do. The only wildcard is the "%" added at the end, since TypedLiteral makes
  // those in the name literal.
  return baseIsEmpty ? "Source LIKE '" + TypedLiteral(text) + "%' " : base + "AND Source LIKE '" + TypedLiteral(text) + "%' ";
}

// Activity and failed messages: the same controls and filter, on their own tables.
class ActivityLikeReport : public ReportWindow {
 public:
  // Both the activity and the failed messages window are built here; they differ by their spec and
  // by whether the dates in the filter are quoted. FinishLoading comes last because it works on
  // controls that must already exist.
  ActivityLikeReport(QWidget* owner, ReportWindowSpec spec, bool quotedDates)
      : ReportWindow(owner, std::move(spec)), quotedDates_(quotedDates) {
    cmbSource = AddList("cmbSource", "S&ource:");
    FillSourceFilterList(cmbSource, 0);
    AddDeviceBoxes("&From Device:", "&To Device:");
    AddPeriod();
    AddSortLists({{"Device ID", "DeviceNo"}, {"Date & Time", "DateTime"}, {"Source", "Source"}});
    // The activated signal comes from a choice by the user, not from setCurrentIndex in code.
    // Choosing the date switches the direction to its second entry once, and the user can still
    // change it afterwards.
    connect(cmbSortBy, &QComboBox::activated, this, [this] {
      if (cmbSortBy->currentText() == "Date & Time") cmbOrder->setCurrentIndex(1);
    });
    chkFullMessage = AddCheck("chkFullMessage", "Include Full &Message Text", false);
    FinishLoading();
  }
  QComboBox* cmbSource;
  QCheckBox* chkFullMessage;

 protected:
  // Every layout other than Activity gets the failed messages table, so a further report built on
  // this class needs its own case here.
  std::optional<ArchiveTable> ArchiveTableOf() const override {
    return spec_.layout == ReportLayoutId::Activity ? ArchiveTable::Activity : ArchiveTable::Failed;
  }
  // The heading names toDate_, the last date of the period as chosen, whereas Filter stops before
  // endBound_. Both are set by the frame's sequence before this runs.
  QString Heading() override {
    return "From Device ID " + txtDeviceFrom->text() + " " + "To Device ID " + txtDeviceTo->text() + " ; " +
           "Source: " + cmbSource->currentText() + " ; " + "From Date " + ShortDate(fromBound_) + " To Date " +
           ShortDate(toDate_);
  }
  QString Filter() override {
    // The device clause is left out when the boxes span at least 1 to 9999, so rows with a device
    // number outside that range are then selected too. From 0010 to 0020 gives "DeviceNo >= 0010
    // AND DeviceNo <= 0020 AND ", whose closing AND relies on the dates that follow.
    QString d;
    if (WholeValue(txtDeviceFrom->text()) > 1 || WholeValue(txtDeviceTo->text()) < 9999)
      d = "DeviceNo >= " + fromText_ + " AND DeviceNo <= " + toText_ + " AND ";
    // The period includes its start and excludes its end, so an event exactly at endBound_ is not
    // selected.
    const QString t = quotedDates_ ? "DateTime >= '" + ShortDate(fromBound_) + "' AND DateTime < '" + ShortDate(endBound_) + "' "
                                   : "DateTime >= " + ShortDate(fromBound_) + " AND DateTime < " + ShortDate(endBound_) + " ";
    // The period is always in the base, hence false for baseIsEmpty.
    return SourcePart(cmbSource, d + t, false);
  }
  void AdjustOptions(ReportOptions& o) override { o.messageCanGrow = chkFullMessage->isChecked(); }

 private:
  bool quotedDates_;
};

// Counts over the same archive table as the activity report, but passes the period to the grouped
// command through Params, so its Filter holds only devices and source. Its spec sets a fixed error
// message and, with the last false, keeps the table after the report instead of deleting it.
class StatisticsReport : public ReportWindow {
 public:
  explicit StatisticsReport(QWidget* owner)
      : ReportWindow(owner, {"ZT_REP_GEN_Statistics", "Statistics Report", ReportLayoutId::Statistics,
                             kActivityTableName, true, "ID52", "Statistics by ",
                             "Error creating report. Please try again", false}) {
    cmbSource = AddList("cmbSource", "S&ource:");
    FillSourceFilterList(cmbSource, 0);
    AddDeviceBoxes("&From Device:", "&To Device:");
    AddPeriod();
    AddSortLists({{"Device ID", "DeviceNo"}, {"Source", "Source"}});
    chkIncludeSource = AddCheck("chkIncludeSource", "Include &Message Text", false);
    FinishLoading();
  }
  QComboBox* cmbSource;
  QCheckBox* chkIncludeSource;

 protected:
  std::optional<ArchiveTable> ArchiveTableOf() const override { return ArchiveTable::Activity; }
  QString Heading() override {
    return "From Device ID " + txtDeviceFrom->text() + " " + "To Device ID " + txtDeviceTo->text() + " ; " +
           "Source: " + cmbSource->currentText() + " ; " + "From Date " + ShortDate(fromBound_) + " To Date " +
           ShortDate(toDate_);
  }
  // Unlike the activity filter, the device part ends without AND, since no dates follow and
  // SourcePart adds its own. For the full device range and no chosen source the filter is empty,
  // which is why d.isEmpty() is passed on.
  QString Filter() override {
    QString d;
    if (WholeValue(txtDeviceFrom->text()) > 1 || WholeValue(txtDeviceTo->text()) < 9999)
      d = "DeviceNo >= " + fromText_ + " AND DeviceNo <= " + toText_ + " ";
    return SourcePart(cmbSource, d, d.isEmpty());
  }
  // The chosen direction applies to the first key only; the keys after it stay ascending. Any
  // column other than DeviceNo takes the second form, so a new sort entry needs a branch of its
  // own.
  QString Sort() override {
    return SortColumn() == "DeviceNo" ? "DeviceNo " + Direction() + ", DeviceType ASC, Source ASC"
                                      : "Source " + Direction() + ", DeviceNo ASC, Source ASC";
  }
  void AdjustOptions(ReportOptions& o) override { o.statisticsDetails = chkIncludeSource->isChecked(); }
  // The bounds go over as OLE date numbers, where whole days are the integer part and the time is
  // the fraction: noon adds 0.5.
  std::pair<double, double> Params() override { return {vb::ToOleDate(fromBound_), vb::ToOleDate(endBound_)}; }
};

// Reports supervision requests from the archive, by default only those of devices that did not
// respond. The spec stops at the heading prefix, so the frame's defaults hold: the error's own
// description is shown and the table is deleted after the report.
class SupervisionReport : public ReportWindow {
 public:
  explicit SupervisionReport(QWidget* owner)
      : ReportWindow(owner, {"ZT_REP_GEN_Supervision", "Device Supervision Report", ReportLayoutId::Supervision,
                             kSupervisionTableName, true, "ID126", "Device Supervision by "}) {
    AddDeviceBoxes("&From Device:", "&To Device:");
    AddPeriod();
    AddSortLists({{"Device ID", "DeviceNo"}, {"Date & Time", "RequestDateTime"}});
    connect(cmbSortBy, &QComboBox::activated, this, [this] {
      if (cmbSortBy->currentText() == "Date & Time") cmbOrder->setCurrentIndex(1);
    });
    chkFailedDevices = AddCheck("chkFailedDevices", "Include Non Responsive Devices Only", true);
    FinishLoading();
  }
  QCheckBox* chkFailedDevices;

 protected:
  std::optional<ArchiveTable> ArchiveTableOf() const override { return ArchiveTable::Supervision; }
  QString Heading() override {
    QString h = "From Device ID " + txtDeviceFrom->text() + " " + "To Device ID " + txtDeviceTo->text() + " ; " +
                "From Date " + ShortDate(fromBound_) + " To Date " + ShortDate(toDate_);
    // One side of the + has to be a QString, as two plain string literals cannot be added.
    if (chkFailedDevices->isChecked()) h += QString(" ; ") + "Non Responsive Devices Only";
    return h;
  }
  // The device range is always written here, even when it spans all numbers, and its bounds are
  // quoted.
  QString Filter() override {
    const QString b = "DeviceNo >= '" + fromText_ + "' AND DeviceNo <= '" + toText_ + "' AND " +
                      "RequestDateTime >= '" + ShortDate(fromBound_) + "' AND RequestDateTime < '" +
                      ShortDate(endBound_) + "' ";
    if (!chkFailedDevices->isChecked()) return b;
    // A row counts as non responsive when no response came or a failure was detected, so one with
    // ResponseReceived = 1 and FailureDetected = 1 is still included. The range and period stand
    // in both halves because OR would otherwise let rows of one half escape them.
    return "(" + b + "AND ResponseReceived = 0) OR " + "(" + b + "AND FailureDetected = 1) ";
  }
};

// Lists the alarm points from lines read by DatabaseTable, without an archive or a period. Its
// device boxes are members of its own, so this class leaves the inherited txtDeviceFrom,
// txtDeviceTo and date pickers unset, and code in the frame must allow for null there.
class AlarmDBReport : public ReportWindow {
 public:
  explicit AlarmDBReport(QWidget* owner)
      : ReportWindow(owner, {"ZT_REP_GEN_AlarmDB", "Alarm Points Database Report", ReportLayoutId::AlarmDB,
                             kAlarmTableName, false, "ID50", "Alarm Points Database by ", "", true, false, 5415,
                             2325}) {
    // A value of 0 becomes 001 here, while the device box below keeps 0 as 0000.
    txtAlarmFrom = AddNumberBox("txtAlarmFrom", "&From Alarm:", 3, "001", [](const QString& t) { return FromBoxRule(t, 3, 1); });
    // The rule reads the From box each time it runs, not when it is set up. With From at 020, a
    // typed 5 becomes 020, and a blank becomes 500.
    txtAlarmTo = AddNumberBox("txtAlarmTo", "&To Alarm:", 3, "500",
                              [this](const QString& t) { return ToBoxRule(t, txtAlarmFrom->text(), 3, "500"); });
    txtPagerFrom = AddNumberBox("txtPagerFrom", "From &Device:", 4, "0000", [](const QString& t) { return FromBoxRule(t, 4, 0); });
    txtPagerTo = AddNumberBox("txtPagerTo", "To De&vice:", 4, "9999",
                              [this](const QString& t) { return ToBoxRule(t, txtPagerFrom->text(), 4, "9999"); });
    txtMessage = AddTextBox("txtMessage", "&Message:", 30);
    AddSortLists({{"Alarm Point", "AlarmNo"}, {"Device ID", "PagerNo"}, {"Message", "Message"}});
    FinishLoading();
  }
  NumericBox *txtAlarmFrom, *txtAlarmTo, *txtPagerFrom, *txtPagerTo;
  QLineEdit* txtMessage;

 protected:
  std::optional<TableLines> DatabaseTable() override { return AlarmTableLines(); }
  // A blank message is announced as "All", matching Filter, which then adds no message clause.
  QString Heading() override {
    return "From Alarm " + txtAlarmFrom->text() + " " + "To Alarm " + txtAlarmTo->text() + " ; " + "From Device ID " +
           txtPagerFrom->text() + " " + "To Device ID " + txtPagerTo->text() + " ; " +
           (txtMessage->text().trimmed().isEmpty() ? QString("Contain Message: All") : "Contain Message: " + txtMessage->text());
  }
  QString Filter() override {
    // The alarm bounds are written without a check for blanks, so this relies on the box rules
    // having left a number in both. The device and message clauses are added only when their box
    // holds something.
    QString f = "AlarmNo >= " + txtAlarmFrom->text() + " AND AlarmNo <= " + txtAlarmTo->text() + " ";
    if (!txtPagerFrom->text().trimmed().isEmpty()) f += "AND PagerNo >= " + txtPagerFrom->text().trimmed() + " ";
    if (!txtPagerTo->text().trimmed().isEmpty()) f += "AND PagerNo <= " + txtPagerTo->text().trimmed() + " ";
    // The text may stand anywhere in the message: the outer "%" are wildcards, while those the
    // user typed are matched literally.
    if (!txtMessage->text().trimmed().isEmpty()) f += "AND Message LIKE '%" + TypedLiteral(txtMessage->text().trimmed()) + "%' ";
    return f;
  }
};

// Lists the pendants and transmitters from the lines read by DatabaseTable. The inherited
// txtDeviceFrom and txtDeviceTo hold the pendant range here, and the device range has the separate
// txtPagerFrom and txtPagerTo; keep the two apart when changing Filter or Heading.
class WirelessDBReport : public ReportWindow {
 public:
  explicit WirelessDBReport(QWidget* owner)
      : ReportWindow(owner, {"ZT_REP_GEN_WirelessDB", "Wireless Pendants & Compact Transmitters Database Report",
                             ReportLayoutId::WirelessDB, kWirelessTableName, false, "ID49",
                             "Wireless Pendants & Compact Transmitters Database by ", "", true, false, 5415, 2730}) {
    txtDeviceFrom = AddNumberBox("txtDeviceFrom", "&From Pendant:", 3, "001", [](const QString& t) { return FromBoxRule(t, 3, 1); });
    txtDeviceTo = AddNumberBox("txtDeviceTo", "&To Pendant:", 3, "999",
                               [this](const QString& t) { return ToBoxRule(t, txtDeviceFrom->text(), 3, "500"); });
    txtCodeFrom = AddNumberBox("txtCodeFrom", "From C&ode:", 7, "0000000", [](const QString& t) { return FromBoxRule(t, 7, 0); });
    txtCodeTo = AddNumberBox("txtCodeTo", "To Co&de:", 7, "9999999",
                             [this](const QString& t) { return ToBoxRule(t, txtCodeFrom->text(), 7, "9999999"); });
    txtPagerFrom = AddNumberBox("txtPagerFrom", "From &Device:", 4, "0000", [](const QString& t) { return FromBoxRule(t, 4, 0); });
    txtPagerTo = AddNumberBox("txtPagerTo", "To De&vice:", 4, "9999",
                              [this](const QString& t) { return ToBoxRule(t, txtPagerFrom->text(), 4, "9999"); });
    cmbSupervised = AddList("cmbSupervised", "S&upervised:");
    // The position and wording both matter to Filter: entry 0 adds no clause, and the text of the
    // others is compared with the Supervised column as it stands.
    cmbSupervised->addItems({"All", "Yes", "No"});
    cmbSupervised->setCurrentIndex(0);
    txtMessage = AddTextBox("txtMessage", "&Message:", 30);
    // Each pair is the text shown and the table column sorted by, so the second part must name a
    // column of this table.
    AddSortLists({{"Pendant ID", "DeviceNo"},
                  {"Pendant Code", "DeviceCode"},
                  {"Device ID", "PagerNo"},
                  {"Supervised", "Supervised"},
                  {"Message", "Message"}});
    FinishLoading();
  }
  NumericBox *txtCodeFrom, *txtCodeTo, *txtPagerFrom, *txtPagerTo;
  QComboBox* cmbSupervised;
  QLineEdit* txtMessage;

 protected:
  std::optional<TableLines> DatabaseTable() override { return WirelessTableLines(); }
  QString Heading() override {
    return "From Pendant ID " + txtDeviceFrom->text() + " " + "To Pendant ID " + txtDeviceTo->text() + " ; " +
           "From Pendant Code " + txtCodeFrom->text() + " " + "To Pendant Code " + txtCodeTo->text() + " ; " +
           "From Device ID " + txtPagerFrom->text() + " " + "To Device ID " + txtPagerTo->text() + " ; " +
           "Supervised: " + cmbSupervised->currentText() + " " + " ; " +
           (txtMessage->text().trimmed().isEmpty() ? QString("Contain Message: All") : "Contain Message: " + txtMessage->text());
  }
  QString Filter() override {
    QString f = "DeviceNo >= " + txtDeviceFrom->text() + " AND DeviceNo <= " + txtDeviceTo->text() + " ";
    // Appends one bound to f, which it holds by reference, and nothing for a blank box. A code
    // From of 0000100 adds "AND DeviceCode >= 0000100 "; the closing blank separates it from the
    // next clause.
    const auto piece = [&f](QLineEdit* box, const char* text) {
      if (!box->text().trimmed().isEmpty()) f += QString::fromLatin1(text) + box->text().trimmed() + " ";
    };
    piece(txtCodeFrom, "AND DeviceCode >= ");
    piece(txtCodeTo, "AND DeviceCode <= ");
    piece(txtPagerFrom, "AND PagerNo >= ");
    piece(txtPagerTo, "AND PagerNo <= ");
    if (cmbSupervised->currentIndex() > 0) f += "AND Supervised = '" + cmbSupervised->currentText() + "' ";
    if (!txtMessage->text().trimmed().isEmpty()) f += "AND Message LIKE '%" + TypedLiteral(txtMessage->text().trimmed()) + "%' ";
    return f;
  }
};

}  // namespace

ReportWindow* NewActivityReport(QWidget* owner) {
  // The last argument asks for quoted dates in the filter; the failed messages window passes
  // false.
  return new ActivityLikeReport(owner,
                                {"ZT_REP_GEN_Activity", "Activity Report", ReportLayoutId::Activity, kActivityTableName,
                                 true, "ID53", "Activity by "},
                                true);
}

ReportWindow* NewFailedMessagesReport(QWidget* owner) {
  // The spec is filled by position, so the defaults between the heading prefix and the window size
  // have to be written out to reach the narrower width of 5310.
  return new ActivityLikeReport(owner,
                                {"ZT_REP_GEN_FailedMessages", "Failed Messages Report", ReportLayoutId::FailedMessages,
                                 kFailedTableName, true, "ID51", "Failed Messages by ", "", true, false, 5310, 2625},
                                false);
}

ReportWindow* NewStatisticsReport(QWidget* owner) { return new StatisticsReport(owner); }
ReportWindow* NewSupervisionReport(QWidget* owner) { return new SupervisionReport(owner); }
ReportWindow* NewAlarmDBReport(QWidget* owner) { return new AlarmDBReport(owner); }
ReportWindow* NewWirelessDBReport(QWidget* owner) { return new WirelessDBReport(owner); }

}  // namespace orv
