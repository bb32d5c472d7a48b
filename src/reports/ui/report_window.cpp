#include "reports/ui/report_window.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QPointer>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/background_work.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/windows1252.h"
#include "records/ui/code_lists.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/report_filter.h"
#include "reports/report_tables.h"
#include "reports/ui/report_preview.h"

namespace orv {

namespace {

constexpr int kHelpTopic = 106000;

vb::DateParts PartsOf(const QDate& d) {
  vb::DateParts p;
  p.year = d.year();
  p.month = d.month();
  p.day = d.day();
  p.hour = p.minute = p.second = 0;
  return p;
}

QDate Today() {
  const vb::DateParts p = vb::LocalParts(runtime().now());
  return QDate(p.year, p.month, p.day);
}

// The numeric value of the leading digits of a text ("12a" is 12, "" is 0).
long long LeadingValue(const QString& text) {
  const double v = vb::Val(text.trimmed().toStdString());
  return std::isfinite(v) ? static_cast<long long>(v) : 0;
}

QString ZeroPadded(long long v, int width) { return QString::fromStdString(vb::ZeroPad(v, width)); }

}  // namespace

std::function<void(const ReportRun&)>& reportRunObserver() {
  static std::function<void(const ReportRun&)> observer;
  return observer;
}

QString FromBoxRule(const QString& text, int width, int zeroValue) {
  long long v = LeadingValue(text);
  if (v == 0) v = zeroValue;
  return ZeroPadded(v, width);
}

QString ToBoxRule(const QString& text, const QString& fromText, int width, const QString& blankValue) {
  QString t = text.trimmed().isEmpty() ? blankValue : text;
  if (LeadingValue(fromText) > LeadingValue(t)) t = fromText;
  return ZeroPadded(LeadingValue(t), width);
}

QString TypedLiteral(const QString& text) {
  QString t = text;
  t.replace(',', ' ');
  return QString::fromStdString(FilterLiteral(t.toStdString()));
}

QString ReportWindow::ShortDate(const vb::DateParts& p) {
  QString s = QStringLiteral("%1/%2/%3").arg(p.month).arg(p.day).arg(p.year);
  if (p.hour || p.minute || p.second)
    s += QString::fromStdString(" " + vb::FormatDate(p, "h:nn:ss AM/PM"));
  return s;
}

ReportWindow::ReportWindow(QWidget* owner, ReportWindowSpec spec)
    : SetupWindow(owner, QString::fromLatin1(spec.objectName), kHelpTopic), spec_(std::move(spec)) {
  setWindowTitle(spec_.caption);
  // Every way out unloads the window.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(toolBar());
  addToolButton("cmdClose", "&Close ", "Close", "Close", [this] { cmdClose_Click(); });
  addToolButton("cmdPrint", "&Print ", "Print Report", "Print", [this] { cmdPrint_Click(); });
  addToolButton("cmdPreview", "P&review", "Preview Report", "Preview", [this] { cmdPreview_Click(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  pbxDetails_ = new QWidget(this);
  pbxDetails_->setObjectName("pbxDetails");
  form_ = new QFormLayout(pbxDetails_);
  outer->addWidget(pbxDetails_);
  // The command buttons give the window its access keys; they lie out of
  // sight under the details pane.
  auto* hidden = OutOfSightHolder(this);
  auto* row = new QHBoxLayout(hidden);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(addCommandButton("cmdClose", "&Close", [this] { cmdClose_Click(); }, true));
  row->addWidget(addCommandButton("cmdPrint", "&Print", [this] { cmdPrint_Click(); }));
  row->addWidget(addCommandButton("cmdPreview", "P&review", [this] { cmdPreview_Click(); }));
  row->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  outer->addWidget(hidden);
  resize(TwipsToPixels(spec_.widthTwips), TwipsToPixels(spec_.heightTwips));
}

ReportWindow::~ReportWindow() = default;

void ReportWindow::FinishLoading() {
  installKeyHandling();
  adjustSize();
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  mPreview = false;
}

NumericBox* ReportWindow::AddNumberBox(const char* name, const QString& label, int width, const QString& start,
                                       std::function<QString(const QString&)> correction) {
  auto* box = new NumericBox(width, pbxDetails_);
  box->setObjectName(name);
  box->setMaxLength(width);
  box->setText(start);
  box->setCorrection(std::move(correction));
  auto* l = new QLabel(label, pbxDetails_);
  l->setBuddy(box);
  form_->addRow(l, box);
  return box;
}

QLineEdit* ReportWindow::AddTextBox(const char* name, const QString& label, int maxLength, bool selectOnFocus) {
  auto* box = new QLineEdit(pbxDetails_);
  box->setObjectName(name);
  box->setMaxLength(maxLength);
  HoldFieldText(box);
  if (selectOnFocus) SelectAllOnFocus(box);
  auto* l = new QLabel(label, pbxDetails_);
  l->setBuddy(box);
  form_->addRow(l, box);
  return box;
}

QComboBox* ReportWindow::AddList(const char* name, const QString& label) {
  auto* list = new QComboBox(pbxDetails_);
  list->setObjectName(name);
  auto* l = new QLabel(label, pbxDetails_);
  l->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(name).mid(3));
  l->setBuddy(list);
  form_->addRow(l, list);
  return list;
}

QCheckBox* ReportWindow::AddCheck(const char* name, const QString& caption, bool checked) {
  auto* c = new QCheckBox(caption, pbxDetails_);
  c->setObjectName(name);
  c->setChecked(checked);
  form_->addRow(c);
  return c;
}

void ReportWindow::AddDeviceBoxes(const QString& fromLabel, const QString& toLabel) {
  txtDeviceFrom = AddNumberBox("txtDeviceFrom", fromLabel, 4, "0001", [](const QString& t) { return FromBoxRule(t, 4, 1); });
  txtDeviceTo = AddNumberBox("txtDeviceTo", toLabel, 4, "9999", [this](const QString& t) {
    return ToBoxRule(t, txtDeviceFrom->text(), 4, "9999");
  });
}

void ReportWindow::AddPeriod() {
  const QDate today = Today();
  const QDate first(today.year(), today.month(), 1);
  dtpFromDate = new DateBox(first, pbxDetails_, "dtpFromDate");
  // Today plus the days from today to one month after the From date, less one.
  dtpToDate = new DateBox(today.addDays(today.daysTo(first.addMonths(1)) - 1), pbxDetails_, "dtpToDate");
  auto* lf = new QLabel("From &Date:", pbxDetails_);
  lf->setBuddy(dtpFromDate);
  form_->addRow(lf, dtpFromDate);
  auto* lt = new QLabel("To D&ate:", pbxDetails_);
  lt->setBuddy(dtpToDate);
  form_->addRow(lt, dtpToDate);
}

void ReportWindow::AddSortLists(const std::vector<std::pair<QString, QString>>& entries) {
  sortEntries_ = entries;
  cmbSortBy = new QComboBox(pbxDetails_);
  cmbSortBy->setObjectName("cmbSortBy");
  for (const auto& e : entries) cmbSortBy->addItem(e.first);
  cmbSortBy->setCurrentIndex(0);
  cmbOrder = new QComboBox(pbxDetails_);
  cmbOrder->setObjectName("cmbOrder");
  FillSortOrderList(cmbOrder, 0);
  auto* row = new QWidget(pbxDetails_);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(cmbSortBy, 2);
  h->addWidget(cmbOrder, 1);
  auto* l = new QLabel("&Sort By:", pbxDetails_);
  l->setObjectName("lblSortBy");
  l->setBuddy(cmbSortBy);
  form_->addRow(l, row);
}

QString ReportWindow::SortColumn() const {
  const int i = cmbSortBy ? cmbSortBy->currentIndex() : -1;
  return i >= 0 && static_cast<size_t>(i) < sortEntries_.size() ? sortEntries_[static_cast<size_t>(i)].second : QString();
}

QString ReportWindow::Direction() const { return cmbOrder && cmbOrder->currentIndex() == 0 ? "ASC" : "DESC"; }

QString ReportWindow::Sort() { return SortColumn() + " " + Direction(); }

void ReportWindow::cmdClose_Click() { close(); }

void ReportWindow::cmdPreview_Click() {
  mPreview = true;
  cmdPrint_Click();
}

void ReportWindow::DeleteTable() { DeleteReportTable(spec_.tableName); }

void ReportWindow::cmdPrint_Click() {
  // The boxes typed into keep their rules.
  if (!RunPendingLeaveRules(this)) return;
  try {
    if (spec_.archive) {
      fromBound_ = PartsOf(dtpFromDate->date());
      toDate_ = PartsOf(dtpToDate->date());
      endBound_ = PartsOf(dtpToDate->date().addDays(1));
    }
    if (txtDeviceFrom) fromText_ = QString::fromStdString(QuoteSQL(txtDeviceFrom->text().toStdString()));
    if (txtDeviceTo) toText_ = QString::fromStdString(QuoteSQL(txtDeviceTo->text().toStdString()));
    // An archive report's day files are consolidated into the monthly ones
    // first, beside the window too, in the archive's turn (for the month of
    // now, in the data folder), which is held until its table has read them.
    const bool archive = spec_.archive;
    const std::string archiveMonth = CurrentArchiveMonth();
    const std::string dataFolder = gDatabasePath;
    const std::string who = spec_.caption.toStdString();
    // An archive table is read from the monthly files beside the window, a
    // database table from the record files here; either is written beside
    // the window, in the tables' turn.
    const std::optional<ArchiveTable> archiveTable = ArchiveTableOf();
    std::optional<ArchiveTableBuild> build;
    std::optional<TableLines> database;
    if (archiveTable) build = ArchiveTableBuildNow(*archiveTable, fromBound_, toDate_);
    else database = DatabaseTable();
    ReportRun run;
    run.options.header = Heading();
    run.filter = Filter().toStdString();
    run.sort = Sort().toStdString();
    run.options.caption = spec_.caption;
    run.options.errorTag = QString::fromLatin1(spec_.errorTag);
    run.options.title = spec_.headingPrefix + (cmbSortBy ? cmbSortBy->currentText() : QString()) + " Report";
    AdjustOptions(run.options);
    std::tie(run.param1, run.param2) = Params();
    run.preview = mPreview;
    const ReportLayoutId layout = spec_.layout;
    const std::string tablePath = ReportTablePath(ReportCommandTable(GetReportLayout(layout).command));
    // A preview's pages are laid out beside the window too, for the page of
    // the printer the preview takes (the preview then has them).
    std::optional<std::pair<QPageLayout, int>> previewPage;
    if (run.preview) {
      QPrinter printer(QPrinter::HighResolution);
      ReportDocument::SetUpPrinter(printer, run.options);
      previewPage.emplace(printer.pageLayout(), printer.resolution());
    }
    BackgroundWork work;
    work.caption = spec_.caption;
    work.first = archive ? "Updating monthly archives ..."
                 : build ? "Reading the archive ..."
                         : "Loading the report's table ...";
    // On the work's thread: the table, the command on a connection of its
    // own, and the document laid out from its rows; the window (taken here:
    // the work's thread never touches it, and it may be gone) gets the
    // document, or the table's error. A cancelled build deletes the table it
    // began (it may be half written) before another build takes its turn.
    QPointer<ReportWindow> window(this);
    work.work = [window, build, database, run, layout, tablePath, previewPage, archive, archiveMonth, dataFolder,
                 who](WorkProgress& progress) mutable -> std::function<void()> {
      const auto notBuilt = [window] {
        if (window) window->TableNotBuilt();
      };
      // What the consolidation could not do, said before the report is shown.
      std::string told;
      // Before the table's build has begun, so a Cancel here leaves no table.
      std::unique_ptr<ArchiveTurn> archiveTurn;
      if (archive) {
        try {
          archiveTurn = TakeArchiveTurn(dataFolder, "the " + who, progress);
        } catch (const vb::VbException& e) {
          // No archive folder to lock (and so none to read): the window says
          // which folder it needs.
          const vb::VbError error = e.error;
          return [notBuilt, error] {
            LogError(error, "ID09");
            notBuilt();
          };
        }
        // Monthly files that are not whole (a batch a stop cut could not be
        // finished, or its journal does not check and the files do not
        // settle it) are not read: the window
        // says why. After a run that stopped they are whole, and the lines
        // that wait in day files are read where they are: the report holds
        // them all the same, and says why the archive was not brought up to
        // date.
        const ConsolidationResult consolidation = ConsolidateMonthlyArchives(*archiveTurn, archiveMonth, progress);
        told = ConsolidationResultText(consolidation);
        if (consolidation.state == ConsolidationResult::State::kNotWhole)
          return [window, told] {
            if (window) window->ArchiveNotWhole(told);
          };
        if (build && consolidation.state == ConsolidationResult::State::kStopped) {
          progress.Say("Reading the archive files that wait ...");
          build->waiting = WaitingArchiveLines(*archiveTurn, ArchiveTableSuffix(build->table),
                                               ArchiveTableFirstMonth(*build), ArchiveTableLastMonth(*build), progress);
        }
        if (build) progress.Say("Reading the archive ...");
      }
      const ReportTableTurn turn = TakeReportTableTurn(progress);
      const auto step = [&progress](long long done, long long total) {
        progress.Check();
        progress.Step(done, total);
      };
      try {
        if (build) {
          try {
            WriteArchiveTable(*build, step);
          } catch (const vb::VbException& e) {
            const vb::VbError error = e.error;
            const char* tag = ArchiveTableTag(build->table);
            return [notBuilt, error, tag] {
              LogError(error, tag);
              notBuilt();
            };
          }
        } else if (database) {
          WriteTableLines(tablePath, *database);
        }
        // The monthly files are read: another run may go on.
        archiveTurn.reset();
        auto doc = std::make_shared<std::unique_ptr<ReportDocument>>(BuildReportDocument(
            layout, run.options, {tablePath, run.filter, run.sort, run.param1, run.param2}, progress));
        if (previewPage) {
          progress.Say("Laying out the pages ...");
          (*doc)->PaginateFor(previewPage->first, previewPage->second);
        }
        return [window, doc, run, told] {
          if (window && !told.empty())
            ShowMessage(told + " The report holds the lines of those archive files, read where they wait.", 0, 0,
                        kIconExclamation);
          if (window) window->Deliver(run, std::move(*doc));
        };
      } catch (const WorkCancelled&) {
        ::unlink(tablePath.c_str());
        throw;
      }
    };
    work.failed = [this](std::exception_ptr error) { Failed(error); };
    work.help = [this] { Help(); };
    // Cancel: the window is back as it was.
    work.cancelled = [this] { mPreview = false; };
    RunBesideWindow(this, std::move(work));
  } catch (...) {
    Failed(std::current_exception());
  }
}

void ReportWindow::Failed(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const vb::VbException& e) {
    ErrorHandler(e.error);
  } catch (const std::exception& e) {
    ErrorHandler(vb::VbError{5, e.what()});
  }
}

void ReportWindow::TableNotBuilt() {
  ShowMessage(std::string("Error creating database for the requested report. ") + "Please confirm that the folder " +
                  PathInText(gDatabasePath + "/MsgArchive/") + " " +
                  "exists and that you have the required access permissions. ",
              0, 1, 16);
  ResetMousePointer();
  mPreview = false;
  SetControlFocus(txtDeviceFrom);
}

void ReportWindow::ArchiveNotWhole(const std::string& why) {
  ShowMessage("The report cannot be made. " + why, 0, 1, kIconCritical);
  ResetMousePointer();
  mPreview = false;
  SetControlFocus(txtDeviceFrom);
}

void ReportWindow::Deliver(const ReportRun& run, std::unique_ptr<ReportDocument> doc) {
  try {
    if (reportRunObserver()) reportRunObserver()(run);
    if (run.preview) {
      hide();
      PreviewReport(std::move(doc));
      return Finish();
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!ChoosePrinter(*doc, *printer, this)) return Finish();
    // The pages are painted beside the window, which closes once they are.
    PrintBeside how;
    how.caption = spec_.caption;
    how.printed = [this] { Finish(); };
    how.failed = [this](std::exception_ptr error) { Failed(error); };
    how.cancelled = [this] { Finish(); };
    how.help = [this] { Help(); };
    PrintBesideWindow(this, std::move(doc), std::move(printer), std::move(how));
  } catch (...) {
    Failed(std::current_exception());
  }
}

void ReportWindow::Finish() {
  if (spec_.deleteTable) DeleteTable();
  ResetMousePointer();
  mPreview = false;
  close();
}

void ReportWindow::ErrorHandler(const vb::VbError& error) {
  if (spec_.deleteTableOnError) DeleteTable();
  LogError(error, spec_.errorTag);
  ShowMessage(spec_.fixedErrorMessage.isEmpty() ? error.description : spec_.fixedErrorMessage.toStdString(), 0,
              spec_.fixedErrorMessage.isEmpty() ? 0 : 1, 16);
  ResetMousePointer();
  mPreview = false;
  close();
}

}  // namespace orv

#include "moc_report_window.cpp"
