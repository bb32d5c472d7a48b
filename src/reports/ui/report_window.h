// The report windows: one frame (tool bar, hidden command buttons with their
// access keys, Enter as Tab, Esc, F1, the device number boxes, the period
// pickers, the sort lists and the print sequence) whose seven members differ
// by their data, their filter controls and the filter and heading they build.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/setup_widgets.h"
#include "core/vb.h"
#include "reports/report_engine.h"
#include "reports/report_layouts.h"
#include "reports/report_tables.h"
#include "reports/ui/report_document.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;

namespace orv {

struct ReportWindowSpec {
  const char* objectName = "";
  QString caption = {};
  ReportLayoutId layout = ReportLayoutId::Activity;
  const char* tableName = "";
  bool archive = false;       // consolidates first and has the period pickers
  const char* errorTag = "";
  QString headingPrefix = {};
  QString fixedErrorMessage = {};  // empty: the error's description
  bool deleteTable = true;
  bool deleteTableOnError = false;
  int widthTwips = 5910, heightTwips = 2625;
};

// What one run handed to the engine, for those who watch (the tests).
struct ReportRun {
  std::string filter, sort;
  ReportOptions options;
  bool preview = false;
  double param1 = 0, param2 = 0;
};
std::function<void(const ReportRun&)>& reportRunObserver();

class ReportWindow : public SetupWindow {
  Q_OBJECT

 public:
  ReportWindow(QWidget* owner, ReportWindowSpec spec);
  ~ReportWindow() override;

  void cmdClose_Click();
  void cmdPrint_Click();
  void cmdPreview_Click();
  bool mPreview = false;

  // The system's short date form, with the time only when not midnight.
  static QString ShortDate(const vb::DateParts& p);

  // Controls every member has (null where a member has none).
  NumericBox* txtDeviceFrom = nullptr;
  NumericBox* txtDeviceTo = nullptr;
  QDateEdit* dtpFromDate = nullptr;
  QDateEdit* dtpToDate = nullptr;
  QComboBox* cmbSortBy = nullptr;
  QComboBox* cmbOrder = nullptr;

 protected:
  // An archive member's table, written beside the window as the report is
  // built; none for the others.
  virtual std::optional<ArchiveTable> ArchiveTableOf() const { return std::nullopt; }
  // The lines of a member's database table, read on the window's thread
  // (written beside the window, in the tables' turn); none for a member
  // without one. Throws for the error handler.
  virtual std::optional<TableLines> DatabaseTable() { return std::nullopt; }
  virtual QString Heading() = 0;
  virtual QString Filter() = 0;
  virtual QString Sort();
  virtual void AdjustOptions(ReportOptions&) {}
  // The period handed to the grouped command.
  virtual std::pair<double, double> Params() { return {0, 0}; }
  virtual bool FromBoundHasTime() const { return true; }
  // Part of the loading after the controls: lists, start values.
  void FinishLoading();

  // Control builders.
  NumericBox* AddNumberBox(const char* name, const QString& label, int width, const QString& start,
                           std::function<QString(const QString&)> correction);
  QLineEdit* AddTextBox(const char* name, const QString& label, int maxLength, bool selectOnFocus = true);
  QComboBox* AddList(const char* name, const QString& label);
  QCheckBox* AddCheck(const char* name, const QString& caption, bool checked);
  void AddDeviceBoxes(const QString& fromLabel, const QString& toLabel);
  void AddPeriod();
  // Sort entries (text, column) and the direction list.
  void AddSortLists(const std::vector<std::pair<QString, QString>>& entries);
  QString SortColumn() const;
  QString Direction() const;
  QWidget* details() const { return pbxDetails_; }
  QFormLayout* form() const { return form_; }

  // Set by the sequence before BuildTable, Heading and Filter run.
  vb::DateParts fromBound_, toDate_, endBound_;
  QString fromText_, toText_;
  const ReportWindowSpec spec_;

 private:
  void ErrorHandler(const vb::VbError& error);
  // An exception of the run, to the error handler.
  void Failed(std::exception_ptr error);
  // The message of a table that could not be built; the window stays.
  void TableNotBuilt();
  // The monthly archives are not whole (why says so, and what to do): the
  // report is not made, and the window stays as it was.
  void ArchiveNotWhole(const std::string& why);
  // The built report handed over on the window's thread: previewed or printed.
  void Deliver(const ReportRun& run, std::unique_ptr<ReportDocument> doc);
  // The report shown or printed (or its print cancelled): its table goes
  // (unless the member keeps it) and the window closes.
  void Finish();
  void DeleteTable();
  QWidget* pbxDetails_ = nullptr;
  QFormLayout* form_ = nullptr;
  std::vector<std::pair<QString, QString>> sortEntries_;
};

// A frame's number box rule: From (a value of 0 becomes zeroValue) and To
// (blank becomes blankValue; a value below From's takes From's text), both
// filled with leading zeros to the width.
QString FromBoxRule(const QString& text, int width, int zeroValue);
QString ToBoxRule(const QString& text, const QString& fromText, int width, const QString& blankValue);
// A typed text as a filter literal: commas as blanks (as the tables hold
// them), quotes doubled, "%" and "_" taken literally.
QString TypedLiteral(const QString& text);

// The seven windows.
ReportWindow* NewActivityReport(QWidget* owner);
ReportWindow* NewStatisticsReport(QWidget* owner);
ReportWindow* NewFailedMessagesReport(QWidget* owner);
ReportWindow* NewSupervisionReport(QWidget* owner);
ReportWindow* NewPagerDBReport(QWidget* owner);
ReportWindow* NewAlarmDBReport(QWidget* owner);
ReportWindow* NewWirelessDBReport(QWidget* owner);

// Registers the Reports menu's windows with the main window.
void RegisterReportWindows(QWidget* mainWindow);

}  // namespace orv
