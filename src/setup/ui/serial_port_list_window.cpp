#include "setup/ui/serial_port_list_window.h"

#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "console/menus.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "protocols/serial_ports.h"
#include "setup/serial_port_list.h"
#include "setup/ui/serial_port_editor_window.h"

namespace orv {

namespace {

ListWindowSpec SerialPortListSpec() {
  ListWindowSpec s;
  s.objectName = "ZT_GEN_SetupCOM";
  s.caption = "Serial Port Settings";
  s.helpTopic = kSerialPortListHelpTopic;
  // Wide enough for the State column, with the start of a port's cause,
  // beside the longest protocol name.
  s.widthTwips = 15000;
  s.heightTwips = 5400;
  s.listWidthTwips = 14760;
  s.listHeightTwips = 3900;
  s.editToolTip = "Edit Selected COM Port ";
  const auto& w = SerialPortColumnWeights();
  const auto& c = SerialPortColumnCaptions();
  for (size_t i = 0; i < w.size(); ++i) s.columns.push_back({FieldText(c[i]), w[i]});
  return s;
}

// The loader shows its own creating-file message.
ListFill SerialPortFill() {
  return [](const RowSink& add) {
    SerialPortListView view;
    view.showLoadingMessage = [] { ShowLoadMessage(kCreatingSerialPortsFile); };
    view.closeLoadingMessage = [] { UnloadLoadMessage(); };
    view.loadingMessageVisible = [] { return LoadMessageWindow() && LoadMessageWindow()->isVisible(); };
    view.addRow = [&add](const SerialPortRow& row) { add({row.begin(), row.end()}); };
    return orv::LoadSerialPortList(view);
  };
}

}  // namespace

ZT_GEN_SetupCOM::ZT_GEN_SetupCOM(QWidget* mainWindow)
    : RecordListWindow(mainWindow, SerialPortListSpec(), SerialPortFill(),
                       [this] { return new ZT_GEN_SetupCOMAdd(this, list()->currentItem()); }) {
  // The State column follows the ports while the list is open: a port may
  // go away, open again or be probed at any time.
  auto* follow = new QTimer(this);
  follow->setObjectName("tmrPortStates");
  connect(follow, &QTimer::timeout, this, [this] { FollowPortStates(); });
  follow->start(kPortStateFollowMs);
  FollowPortStates();
}

void ZT_GEN_SetupCOM::FollowPortStates() {
  for (int k = 0; k < list()->topLevelItemCount(); ++k) {
    QTreeWidgetItem* item = list()->topLevelItem(k);
    const int n = item->text(kColPort).toInt();
    if (n < 1) continue;
    const QString state = MessageText(PortStateWithCause(static_cast<size_t>(n - 1)));
    // The whole cause as the tooltip, where the column is too narrow for it
    // (the rows as filled, and as they follow the ports).
    if (item->text(kColState) == state && item->toolTip(kColState) == state) continue;
    item->setText(kColState, state);
    item->setToolTip(kColState, state);
  }
}

void RegisterSerialPortWindows(QWidget* mainWindow) {
  QPointer<QWidget> owner(mainWindow);
  RegisterCommand(Command::SerialPortSettings, [owner] {
    if (!owner) return;
    OpenOwnedWindow(new ZT_GEN_SetupCOM(owner), owner);
  });
}

}  // namespace orv

#include "moc_serial_port_list_window.cpp"
