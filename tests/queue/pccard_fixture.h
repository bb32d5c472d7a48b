// PC-card tests: a simulated card in slot 1 at 0x300 recording into the
// program folder, the queue folders of a temporary data folder, and the
// report hooks recording what the processor reports.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/installation.h"
#include "platform/port_io.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/queue_fixture.h"

namespace orv::test {

class PCCardTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    gSystemSettings.UseDigitalPTT = true;
    gDatabaseExists = true;
    pcCardHooks().reportStatus = [this](const std::string& t) { statusTexts.push_back(t); };
    files::MakeDirs(data + "/MsgQueue/PCCardTX");
    for (int n = 1; n <= 4; ++n) files::MakeDirs(data + "/MsgQueue/PCCardTX/TX" + std::to_string(n));
  }
  // Configures slot n as a simulated card and opens the cards.
  void OpenSimulated(int n, int base, platform::SimulationMode mode, const std::string& record = "") {
    gPCCardAddress[n - 1] = base;
    gPCCardSimulation[n - 1] = PCCardSimulation{record.empty() ? "card" + std::to_string(n) + ".txt" : record, mode};
    ConfigureTransmitterCards();
    OpenTransmitterCards();
    FinishExchange(n);
  }
  // Card n's exchange run to its end, as the queue timer's later ticks run it.
  void FinishExchange(int n = 1) {
    while (StepPCCardExchange(n)) sim.waitEvents(50);
  }
  // A step of card n's processor, and the exchange it started run to its end.
  void Process(int n = 1) {
    ProcessPCCardQueue(n);
    FinishExchange(n);
  }
  void OpenCard(platform::SimulationMode mode = platform::SimulationMode::Card) {
    OpenSimulated(1, 0x300, mode);
    Mark();
  }

  std::string RecordPath(int n = 1) const { return programDir.path() + "/card" + std::to_string(n) + ".txt"; }
  // The record's lines since the last Mark, without their time stamps.
  std::vector<std::string> Record(int n = 1) {
    if (auto* c = dynamic_cast<platform::SimulatedCard*>(platform::CardAt(gTransmitterCards[n - 1].BaseAddress)))
      c->flush();
    std::vector<std::string> out;
    std::istringstream in(ReadText(RecordPath(n)));
    std::string line;
    size_t i = 0;
    while (std::getline(in, line))
      if (i++ >= mark_) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  void Mark(int n = 1) {
    mark_ = 0;
    auto all = Record(n);
    mark_ = all.size();
  }
  // The writes since the mark in short form: "c<v>" control, "d<v>" data,
  // "b<v>" a data write through the handshake (strobe, then data).
  std::string Writes(int n = 1) {
    std::vector<std::string> tokens;
    for (const std::string& l : Record(n)) {
      if (l.rfind("W ", 0) != 0) continue;
      std::istringstream w(l.substr(2));
      std::string port;
      int value;
      w >> port >> value;
      const int offset = std::stoi(port, nullptr, 16) - gTransmitterCards[n - 1].BaseAddress;
      if (offset == 0 && !tokens.empty() && tokens.back() == "c10") {
        tokens.back() = "b" + std::to_string(value);
      } else {
        tokens.push_back((offset == 0 ? "d" : offset == 2 ? "c" : "?") + std::to_string(value));
      }
    }
    std::string s;
    for (const auto& t : tokens) s += (s.empty() ? "" : " ") + t;
    return s;
  }
  std::vector<std::string> Pages(int n = 1) {
    std::vector<std::string> out;
    for (const std::string& l : Record(n))
      if (l.rfind("PAGE ", 0) == 0) out.push_back(l);
    return out;
  }

  // A paging device on card service.
  DeviceRecord Pager(int id, const std::string& format, const std::string& receiver, const std::string& capcode,
                     const std::string& service = "1") {
    DeviceRecord d = Device(id, "1", receiver, service);
    d.Format = format;
    d.Capcode = capcode;
    d.Baud = "5";
    d.Mode = "3";
    d.TimeStamp = "N";
    return d;
  }
  std::string CardFolder(int n = 1) const { return data + "/MsgQueue/PCCardTX/TX" + std::to_string(n); }
  std::string QueueFile(int n, const std::string& id, const std::string& kind, int priority,
                        const std::string& text, const std::string& source = "PN000") {
    static int digits = 10000;
    const std::string name = queuefiles::QueueFileName(id, std::to_string(++digits), source, kind, priority);
    WriteText(CardFolder(n) + "/" + name, text);
    return name;
  }

  std::vector<std::string> statusTexts;
  size_t mark_ = 0;
};

}  // namespace orv::test
