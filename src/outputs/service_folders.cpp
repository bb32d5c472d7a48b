#include "outputs/service_folders.h"

#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/vb.h"
#include "outputs/pabx_voice.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "protocols/equipment_state.h"
#include "protocols/serial_comm.h"
#include "protocols/serial_ports.h"
#include "records/code_tables.h"
#include "records/tables.h"

namespace orv {

namespace {

// The protocols whose handlers take pages from the port's SerialOut folder.
bool SendsSerialOut(int protocol) {
  switch (protocol) {
    case 2:   // Harbeck
    case 3:   // Data Stream Analyzer
    case 9:   // COMP1
    case 10:  // COMP2
    case 13:  // Local TX
    case 17:  // American Signal
      return true;
    default:
      return false;
  }
}

// The protocol of the carrier whose ports share folder (upper case): 0 for
// any other folder.
int CarrierProtocolOf(const std::string& f) {
  return f == "WIDEAREA" ? 4 : f == "LEASED" ? 5 : f == "TNPP" ? 14 : 0;
}

bool PortOpenAt(size_t index) {
  return index < gCommPorts.size() && gCommPorts[index] && gCommPorts[index]->PortOpen();
}

// Some open port runs the protocol; for the Widearea carrier, one whose
// modem answered its probe (the carrier sends nothing on the others, so that
// their pages would otherwise wait without end).
bool OpenPortWith(int protocol) {
  for (size_t i : OpenPortIndices())
    if (i < gSerialPorts.size() && PortProtocol(gSerialPorts[i]) == protocol && PortOpenAt(i) &&
        (protocol != kProtocolWidearea || (i < gPortStates.size() && gPortStates[i].DeviceDetected)))
      return true;
  return false;
}

}  // namespace

bool PortTakesFrom(const std::string& folder, std::optional<size_t> port) {
  const std::string inbox = queuefiles::InboxFolder();
  if (inbox.empty()) return false;
  // Below the inbox, however either path is written; the service folder's
  // name is found whatever its case.
  const std::string in = files::FolderKey(inbox) + "/";
  const std::string key = files::FolderKey(folder);
  if (key.size() <= in.size() || key.compare(0, in.size(), in) != 0) return false;
  const std::string f = vb::UCase(key.substr(in.size()));
  if (!port) return f.rfind("SERIALOUT/", 0) == 0 || f == "WIDEAREA" || f == "LEASED" || f == "TNPP" || f == "PABXOUT";
  return f == "SERIALOUT/COM" + vb::ZeroPad(static_cast<long long>(*port + 1), 3);
}

bool ServiceFolderServed(const std::string& folder) {
  const std::string f = vb::UCase(folder);
  if (f.rfind("PCCARDTX/TX", 0) == 0) {
    const int card = static_cast<int>(vb::Val(f.substr(11)));
    return card >= 1 && card <= 4 && gTransmitterCards[static_cast<size_t>(card - 1)].State != 0;
  }
  if (const int carrier = CarrierProtocolOf(f)) return OpenPortWith(carrier);
  if (f.rfind("SERIALOUT/COM", 0) == 0) {
    const double n = vb::Val(f.substr(13));
    if (!(n >= 1 && n <= static_cast<double>(gSerialPorts.size()))) return false;
    const size_t index = static_cast<size_t>(n) - 1;
    return SendsSerialOut(PortProtocol(gSerialPorts[index])) && PortOpenAt(index);
  }
  // The telephone output takes pages only on the lines set to dial out.
  if (f == "PABXOUT") {
    for (size_t i = 0; i < gPABXLineStates.size() && i < gPABXLines.size(); ++i)
      if (vb::Trim(gPABXLines[i].LineType) == "2") return true;
    return false;
  }
  return true;
}

UnservedCause ServiceFolderNotOpenWhy(const std::string& folder) {
  const std::string f = vb::UCase(folder);
  const auto why = [](size_t i) {
    return i < gPortStates.size() && !gPortStates[i].NotOpenWhy.empty()
               ? UnservedCause{"serial port " + std::to_string(i + 1) + " is not open (" + gPortStates[i].NotOpenWhy + ")",
                               static_cast<int>(i) + 1}
               : UnservedCause{};
  };
  if (f.rfind("SERIALOUT/COM", 0) == 0) {
    const double n = vb::Val(f.substr(13));
    if (!(n >= 1 && n <= static_cast<double>(gSerialPorts.size()))) return {};
    const size_t index = static_cast<size_t>(n) - 1;
    return SendsSerialOut(PortProtocol(gSerialPorts[index])) ? why(index) : UnservedCause{};
  }
  const int protocol = CarrierProtocolOf(f);
  if (protocol == 0) return {};
  for (size_t i = 0; i < gSerialPorts.size(); ++i)
    if (PortProtocol(gSerialPorts[i]) == protocol && !why(i).why.empty()) return why(i);
  return {};
}

std::optional<SilentEquipment> ServiceFolderSilence(const std::string& folder) {
  const std::string f = vb::UCase(folder);
  // The equipment of a port whose own folder it is (a Local TX encoder's).
  if (f.rfind("SERIALOUT/COM", 0) == 0) {
    const double n = vb::Val(f.substr(13));
    if (!(n >= 1 && n <= static_cast<double>(gSerialPorts.size()))) return std::nullopt;
    const size_t i = static_cast<size_t>(n) - 1;
    const std::optional<SteadyTimePoint> since = EquipmentSilentSince(i, EquipmentPiece::kMain);
    const int protocol = PortProtocol(gSerialPorts[i]);
    // Equipment asked only by the pages holds none: each goes once as it comes.
    if (!since || !SendsSerialOut(protocol) || AskedOnlyByPages(protocol) || !PortOpenAt(i)) return std::nullopt;
    return SilentEquipment{*since, EquipmentWho(i, EquipmentPiece::kMain)};
  }
  // A carrier's ports share their folder: it waits on silence only while no
  // open port of the carrier has equipment that answers.
  const int protocol = CarrierProtocolOf(f);
  if (protocol == 0) return std::nullopt;
  std::optional<SilentEquipment> silent;
  std::vector<size_t> ports;
  for (size_t i : OpenPortIndices()) {
    if (i >= gSerialPorts.size() || PortProtocol(gSerialPorts[i]) != protocol || !PortOpenAt(i)) continue;
    const std::optional<SteadyTimePoint> since = EquipmentSilentSince(i, EquipmentPiece::kMain);
    if (!since) return std::nullopt;
    silent = SilentEquipment{silent ? std::max(silent->since, *since) : *since, ""};
    ports.push_back(i);
  }
  if (!silent) return silent;
  if (ports.size() == 1) {
    silent->who = EquipmentWho(ports.front(), EquipmentPiece::kMain);
  } else {
    silent->who = "the " + EquipmentNoun(ports.front(), EquipmentPiece::kMain) + "s on";
    for (size_t k = 0; k < ports.size(); ++k)
      silent->who += std::string(k == 0 ? " " : k + 1 == ports.size() ? " and " : ", ") + "COM " +
                     std::to_string(ports[k] + 1);
  }
  return silent;
}

}  // namespace orv
