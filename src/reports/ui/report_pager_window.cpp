// The device database report: device and device code ranges, seventeen
// further conditions, fifteen sort columns, landscape pages. The table holds
// the dial-out passwords only for an administrator; it is private to its
// owner and deleted on every way out.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include <cmath>

#include "core/globals.h"
#include "core/helpers.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "records/ui/code_lists.h"
#include "reports/report_tables.h"
#include "reports/ui/report_window.h"

namespace orv {

namespace {

// Drops the fraction. A value that is not finite becomes 0, since converting infinity or NaN to an
// integer is undefined.
long long Value(const QString& t) {
  const double v = vb::Val(t.trimmed().toStdString());
  return std::isfinite(v) ? static_cast<long long>(v) : 0;
}
QString Zeros(long long v, int width) { return QString::fromStdString(vb::ZeroPad(v, width)); }

class PagerDBReport : public ReportWindow {
 public:
  // The widgets are made in this body because a base constructor cannot reach this class's
  // overrides or members. FinishLoading comes last, when boxes, lists and sort columns exist.
  explicit PagerDBReport(QWidget* owner)
      : ReportWindow(owner, {"ZT_REP_GEN_PagerDB", "Device Database Report", ReportLayoutId::PagerDB, kPagerTableName,
                             false, "ID54", "Device Database by ", "", true, true, 8910, 4830}) {
    AddNumberBoxes();
    FinishLoading();
  }
  // These pointers have no initial value: AddNumberBoxes assigns each one, so nothing may read
  // them before that call.
  NumericBox *txtPagerFrom, *txtPagerTo, *txtCapCodeFrom, *txtCapCodeTo, *txtDivertTo, *txtExtCapcode;
  QLineEdit *txtExtPhone, *txtExtPassword, *txtUserName, *txtUserDep, *txtSN;
  QComboBox *cmbDeviceType, *cmbService, *cmbPagerBaud, *cmbPagerMode, *cmbPagerFormat, *cmbTimeStamp, *cmbActive,
      *cmbSupervised, *cmbGroupInd, *cmbGroup;
  QLabel* lblGroup = nullptr;

 protected:
  std::optional<TableLines> DatabaseTable() override { return PagerTableLines(); }

  // Describes the conditions in one line. Dialout number, subscriber ID, password and S/N are left
  // out when blank, while a blank description or location is written as All.
  QString Heading() override {
    QString h = "From Device ID " + txtPagerFrom->text() + " " + "To Device ID " + txtPagerTo->text() + " ; ";
    h += "Service: " + cmbService->currentText() + " ; ";
    h += "From Device Code " + txtCapCodeFrom->text() + " " + "To Device Code " + txtCapCodeTo->text() + " ; ";
    h += "Device Type: " + cmbDeviceType->currentText() + " ; " + "Mode: " + cmbPagerMode->currentText() + " ; " +
         "Format: " + cmbPagerFormat->currentText() + " ; " + "Baud Rate: " + cmbPagerBaud->currentText() + " ; ";
    if (!txtExtPhone->text().trimmed().isEmpty()) h += "Dialout Number: " + txtExtPhone->text() + " ; ";
    if (!txtExtCapcode->text().trimmed().isEmpty()) h += "Subscriber ID: " + txtExtCapcode->text() + " ; ";
    if (!txtExtPassword->text().trimmed().isEmpty()) h += "Password: " + txtExtPassword->text() + " ; ";
    h += (cmbActive->currentIndex() == 0 ? QString("Device is Active: All ") : "Device is Active: " + cmbActive->currentText()) + " ; ";
    h += (cmbTimeStamp->currentIndex() == 0 ? QString("Use Time Stamp: All ") : "Use Time Stamp: " + cmbTimeStamp->currentText()) + " ; ";
    h += "Sequential Group / Individual Device: " + cmbGroupInd->currentText() + " ; ";
    if (cmbGroup->isEnabled()) h += "Membership in Group: " + cmbGroup->currentText() + " ; ";
    h += (txtUserName->text().trimmed().isEmpty() ? QString("Description: All") : "Description: " + txtUserName->text()) + " ; ";
    h += (txtUserDep->text().trimmed().isEmpty() ? QString("Location: All") : "Location: " + txtUserDep->text()) + " ; ";
    h += cmbSupervised->currentIndex() == 0 ? QString("Supervised: All ") : "Supervised: " + cmbSupervised->currentText();
    // The part before this one ends without a separator, so this one brings its own in front.
    if (!txtSN->text().trimmed().isEmpty()) h += QString(" ; ") + "S/N: " + txtSN->text().trimmed() + " ; ";
    return h;
  }

  // Appends pieces that each start with AND and end with a space, so the device range must stay
  // first and both its boxes must hold a number. Devices 0001 to 0100 begin the text as PagerNo >=
  // 0001 AND PagerNo <= 0100, and Active Only adds AND Active = 'Yes'.
  QString Filter() override {
    QString f = "PagerNo >= " + txtPagerFrom->text() + " AND PagerNo <= " + txtPagerTo->text() + " ";
    const auto list = [&f](QComboBox* c, const char* col) {
      if (c->currentIndex() > 0) f += QString("AND ") + col + " = '" + TypedLiteral(c->currentText()) + "' ";
    };
    const auto num = [&f](QLineEdit* b, const char* piece) {
      if (!b->text().trimmed().isEmpty()) f += QString::fromLatin1(piece) + b->text().trimmed() + " ";
    };
    // Matches from the start of the column: 555 typed as the dialout number gives ExtPhone LIKE
    // '555%'.
    const auto like = [&f](QLineEdit* b, const char* col) {
      if (!b->text().trimmed().isEmpty()) f += QString("AND ") + col + " LIKE '" + TypedLiteral(b->text().trimmed()) + "%' ";
    };
    // Maps a three-entry list to a Yes/No column by position; entry 0 adds nothing. With
    // firstIsYes, entry 1 asks for Yes and entry 2 for No. The group list passes false because its
    // entry 1 is Individual Only, which must give IsGroup = 'No'.
    const auto flag = [&f](QComboBox* c, const char* col, bool firstIsYes) {
      if (c->currentIndex() > 0)
        f += QString("AND ") + col + " = '" + ((c->currentIndex() == 1) == firstIsYes ? "Yes" : "No") + "' ";
    };
    list(cmbService, "Service");
    num(txtCapCodeFrom, "AND CapCode >= ");
    num(txtCapCodeTo, "AND CapCode <= ");
    list(cmbDeviceType, "DeviceType");
    list(cmbPagerMode, "Mode");
    list(cmbPagerFormat, "Format");
    list(cmbPagerBaud, "Baud");
    // Quoted, so compared as text: the leading zeros that the box's rule writes count, 7 becoming
    // 0007.
    if (!txtDivertTo->text().trimmed().isEmpty()) f += "AND DivertTo = '" + txtDivertTo->text().trimmed() + "' ";
    like(txtExtPhone, "ExtPhone");
    like(txtExtCapcode, "ExtCapcode");
    like(txtExtPassword, "ExtPassword");
    flag(cmbTimeStamp, "TimeStamp", true);
    flag(cmbActive, "Active", true);
    flag(cmbSupervised, "Supervised", true);
    flag(cmbGroupInd, "IsGroup", false);
    like(txtUserName, "UserName");
    like(txtUserDep, "UserDep");
    like(txtSN, "SN");
    // Membership may stand in any of ten columns, so the whole condition so far is repeated in ten
    // alternatives: (f AND Group1 = 'g') OR (f AND Group2 = 'g') and so on. This must stay the
    // last step: AND binds tighter than OR, so a piece appended later would restrict the tenth
    // alternative alone.
    if (cmbGroup->isEnabled() && cmbGroup->currentIndex() > 0) {
      const QString g = cmbGroup->currentText();
      QStringList alternatives;
      for (int n = 1; n <= 10; ++n) alternatives << "(" + f + "AND Group" + QString::number(n) + " = '" + g + "') ";
      f = alternatives.join("OR ");
    }
    return f;
  }

  void AdjustOptions(ReportOptions& o) override { o.landscape = true; }

 private:
  NumericBox* Box(const char* name, const QString& label, int width, const QString& start,
                  std::function<QString(const QString&)> rule) {
    return AddNumberBox(name, label, width, start, std::move(rule));
  }
  // Filter goes by an entry's position, not its text, so All must come first and the order of the
  // other two matters.
  QComboBox* Flags(const char* name, const QString& label, const QStringList& entries) {
    QComboBox* c = AddList(name, label);
    c->addItems(entries);
    c->setCurrentIndex(0);
    return c;
  }

  void AddNumberBoxes() {
    txtPagerFrom = Box("txtPagerFrom", "From &Device:", 4, "0001", [](const QString& t) { return FromBoxRule(t, 4, 1); });
    txtPagerTo = Box("txtPagerTo", "To De&vice:", 4, "9999",
                     [this](const QString& t) { return ToBoxRule(t, txtPagerFrom->text(), 4, "9999"); });
    txtDeviceFrom = txtPagerFrom;
    txtDeviceTo = txtPagerTo;
    cmbDeviceType = AddList("cmbDeviceType", "Device &Type:");
    FillDeviceTypeList(cmbDeviceType, 0, true);
    cmbService = AddList("cmbService", "System &Service:");
    FillServiceList(cmbService, -1, true, 0);
    cmbService->setCurrentIndex(0);
    // A blank box stays blank, and Filter then sets no lower limit; 42 becomes 0000042.
    txtCapCodeFrom = Box("txtCapCodeFrom", "From Device C&ode:", 7, "0000000", [](const QString& t) {
      return t.trimmed().isEmpty() ? QString() : Zeros(Value(t), 7);
    });
    // Blank means the highest code. A limit below the From box is raised to it: with From at
    // 0005000, typing 300 gives 0000300, which is less, so the box takes 0005000.
    txtCapCodeTo = Box("txtCapCodeTo", "To Device Co&de:", 7, "9999999", [this](const QString& t) {
      QString v = Zeros(Value(t.trimmed().isEmpty() ? QString("9999999") : t), 7);
      if (!txtCapCodeFrom->text().trimmed().isEmpty() && Value(txtCapCodeFrom->text()) > Value(v)) v = txtCapCodeFrom->text();
      return v;
    });
    cmbPagerBaud = AddList("cmbPagerBaud", "&Baud Rate:");
    FillBaudRateList(cmbPagerBaud, 0, true);
    cmbPagerMode = AddList("cmbPagerMode", "&Mode:");
    FillModeList(cmbPagerMode, 0, true);
    cmbPagerFormat = AddList("cmbPagerFormat", "&Format:");
    FillPagingFormatList(cmbPagerFormat, 0, true);
    txtExtPhone = AddTextBox("txtExtPhone", "Dialo&ut Number:", 15);
    FilterKeys(txtExtPhone, [](int k, const QString&) { return DialKeyOnly(k); });
    // The padding makes Filter's prefix search cover all ten digits: 123 looks for IDs that start
    // with 0000000123.
    txtExtCapcode = Box("txtExtCapcode", "Su&bscriber ID:", 10, "", [](const QString& t) {
      return t.trimmed().isEmpty() ? QString() : Zeros(Value(t), 10);
    });
    txtExtPassword = AddTextBox("txtExtPassword", "Pass&word:", 10);
    // Blank adds no condition; a typed 0 is turned into 0001.
    txtDivertTo = Box("txtDivertTo", "Di&verted to Device:", 4, "", [](const QString& t) {
      if (t.trimmed().isEmpty()) return QString();
      return Zeros(Value(t) == 0 ? 1 : Value(t), 4);
    });
    cmbTimeStamp = Flags("cmbTimeStamp", "Use T&ime Stamp:", {"All", "Time Stamp", "No Time Stamp"});
    cmbActive = Flags("cmbActive", "Device is &Active:", {"All", "Active Only", "Non-Active Only"});
    cmbSupervised = Flags("cmbSupervised", "S&upervised:", {"All", "Supervised Only", "Non-Supervised Only"});
    cmbGroupInd = Flags("cmbGroupInd", "Sequential &Group / Individual Device:", {"All", "Individual Only", "Group Only"});
    cmbGroup = AddList("cmbGroup", "M&embership in Group:");
    FillGroupList(cmbGroup, 0, true, false);
    lblGroup = findChild<QLabel*>("lblGroup");
    // Entry 2 is Group Only. Disabling the membership list drops it from both Filter and Heading,
    // which test isEnabled; the reset makes it start again at All once it is enabled.
    connect(cmbGroupInd, &QComboBox::currentIndexChanged, this, [this](int i) {
      const bool groupOnly = i == 2;
      if (groupOnly) cmbGroup->setCurrentIndex(0);
      cmbGroup->setEnabled(!groupOnly);
      if (lblGroup) lblGroup->setEnabled(!groupOnly);
    });
    txtUserName = AddTextBox("txtUserName", "&Description:", 25);
    txtUserDep = AddTextBox("txtUserDep", "&Location:", 20);
    txtSN = AddTextBox("txtSN", "S/&N:", 10, false);
    // Pairs of shown text and sort column. The order counts: Password is at index 10, counted from
    // 0, and is addressed by that number below.
    AddSortLists({{"Device ID", "PagerNo"},
                  {"Device Type", "DeviceType"},
                  {"Service", "Service"},
                  {"Device Code", "Capcode"},
                  {"Baud Rate", "Baud"},
                  {"Mode", "Mode"},
                  {"Format", "Format"},
                  {"Diverted to Device", "DivertTo"},
                  {"Dialout Number", "ExtPhone"},
                  {"Subscriber ID", "ExtCapcode"},
                  {"Password", "ExtPassword"},
                  {"Activity", "Active"},
                  {"Time Stamp", "TimeStamp"},
                  {"Description", "UserName"},
                  {"Location", "UserDep"}});
    // The password stays an administrator's matter.
    txtExtPassword->setEnabled(gAdminLoggedIn);
    // A disabled item stays in the list but cannot be picked. The cast gives null for another kind
    // of model, and the step is then skipped.
    if (auto* model = qobject_cast<QStandardItemModel*>(cmbSortBy->model()))
      if (QStandardItem* item = model->item(10)) item->setEnabled(gAdminLoggedIn);
  }
};

}  // namespace

// The class sits in an unnamed namespace, so other files create this window through this function.
ReportWindow* NewPagerDBReport(QWidget* owner) { return new PagerDBReport(owner); }

}  // namespace orv
