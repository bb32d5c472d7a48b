// The state of each serial port's equipment, in one place. A port has two
// pieces: its own equipment (a Local TX encoder, a leased line's paging
// terminal, a Widearea modem, a TNPP node, a siren's RTU, the receiving end of
// a Harbeck output, a wireless receiver) and the alarm module behind a Local
// TX encoder or on an Alarm Module port. Every exchange with a piece feeds its
// state: the probe of the port's opening, the driver's polls and commands,
// each page's exchange, a window's check of the equipment.
//
// A piece is not known until an exchange since the port opened says more; it
// answers; or it is silent. It is silent once kUnansweredToSilent exchanges in
// a row went unanswered (a probe, which waits for its answer seconds, at once),
// from the first of them. Each change is told once each way, however often the
// piece goes and comes back: the error log, one System Monitor row, and the
// port list's State (PortStateWithCause); the equipment of a port that serves
// nothing without it (a Widearea modem) makes its port not open instead,
// closed and opened again with its probe as at the start. A silent piece is
// asked again every EquipmentAskInterval by whatever talks to it (the port's
// module probe, the encoder's driver, a leased line's wake-ups, a TNPP
// node's ENQ) and is served as soon as it answers, as at the start (an
// encoder's detection and its module's probe run again at its first answer).
// A piece whose only exchange is a page (a siren's RTU, a Harbeck output's
// receiving end) is asked by no question of its own: each page goes once as
// it comes, its send the question, and the piece stays silent while no page
// asks it; such a piece holds no page. A page waits for a silent piece only
// while no other port can send it (PagesGoByAnotherPort). The pages a
// silent piece holds or that wait for it end once both
// they and the silence are kUnservedGrace old (PageOutwaitedSilence, the sweep
// of the service folders). A port that is not open has no equipment to be
// silent: its pieces are forgotten without a word (the port's own state says it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.h"

namespace orv {

enum class EquipmentPiece : uint8_t { kMain, kAlarmModule };
enum class EquipmentAnswer : uint8_t { kUnknown, kAnswers, kSilent };

// One piece's state, kept in the port's PortState (Equipment, Module).
struct EquipmentState {
  EquipmentAnswer answer = EquipmentAnswer::kUnknown;
  int unanswered = 0;  // exchanges in a row it did not answer
  // When the first of those went unanswered: the silence's start.
  std::optional<SteadyTimePoint> since;
  SteadyTimePoint nextAsk{};  // while silent: when it is asked again
  std::string why;            // while silent: the cause told, after the port's device
};

// Unanswered exchanges in a row that make a piece silent: a few seconds of
// the encoder's alarm polls, never one lost poll.
inline constexpr int kUnansweredToSilent = 3;

// The piece answered an exchange: its run of unanswered exchanges ends, and
// a silence ends too, told once.
void EquipmentAnswered(size_t port, EquipmentPiece piece);
// The piece did not answer an exchange asked at askedAt (now when not given).
// decisive: a probe that waited its time, which makes it silent at once.
// When this makes the piece silent (the change is told here, and true), it
// is next asked EquipmentAskInterval after askedAt; after that, whatever asks
// it notes each ask (EquipmentAsked).
bool EquipmentUnanswered(size_t port, EquipmentPiece piece, bool decisive = false,
                         std::optional<SteadyTimePoint> askedAt = std::nullopt);
// An exchange that waited its time without the answer it asked for (a
// terminal's "[p" to a login, its "ID=" to a prompt): heard is what came
// meanwhile. Anything at all is an answer, the piece is heard whatever it
// said (a refusal is no silence: the exchange's own retries judge it);
// nothing is an exchange unanswered (EquipmentUnanswered). True when the
// piece is silent now.
bool EquipmentWaitedOut(size_t port, EquipmentPiece piece, const std::string& heard);
bool EquipmentSilent(size_t port, EquipmentPiece piece);
bool EquipmentAnswers(size_t port, EquipmentPiece piece);
// Silent and due to be asked again.
bool EquipmentAskDue(size_t port, EquipmentPiece piece);
// It is asked now: the next ask is EquipmentAskInterval later.
void EquipmentAsked(size_t port, EquipmentPiece piece);
// How often the silent piece is asked again: a leased line's terminal is
// woken as often as a page's wake-ups go (kLeasedLineWakeInterval), every
// other piece every kPortRetryInterval.
std::chrono::seconds EquipmentAskInterval(size_t port, EquipmentPiece piece);
// Whether the pages of port's folder go by another port: the port's own
// equipment is silent, it shares its service folder with other ports (the
// ports of a carrier share the carrier's folder), and another open port of
// that folder has equipment that is not silent. Such a port takes no page
// from the folder, and a page it holds none of whose bytes went out goes
// back to the folder for that port (carrier_results.h); a page waits for
// silent equipment only when no port of its folder can send it.
bool PagesGoByAnotherPort(size_t port);
// The start of the piece's silence; none while it is not silent.
std::optional<SteadyTimePoint> EquipmentSilentSince(size_t port, EquipmentPiece piece);
// Whether the port protocol's equipment is asked only by the pages it is
// sent (a siren's RTU, a Harbeck output's receiving end): its pages never
// wait for it.
bool AskedOnlyByPages(int protocol);
// The piece in words, with its port: "the encoder on COM 1", "the terminal
// on COM 2", "the node on COM 3", "the siren RTU on COM 4", "the alarm
// module on COM 1".
std::string EquipmentWho(size_t port, EquipmentPiece piece);
// The same without the port ("encoder", "terminal"), for a list of ports.
std::string EquipmentNoun(size_t port, EquipmentPiece piece);
// The piece is forgotten without a word (its port closed, its protocol or
// device changed, it is no longer configured).
void ForgetEquipment(size_t port, EquipmentPiece piece);
void ForgetEquipment(size_t port);

// The page in hand of port's driver, which came at arrival, has waited its
// time for the port's silent equipment: kUnservedGrace past both its arrival
// and the start of the silence.
bool PageOutwaitedSilence(size_t port, SteadyTimePoint arrival);

// What the port list adds to "Open" for the port's silent pieces
// ("; not answering: ...", "; alarm points not watched: ..."); empty when none.
std::string SilentEquipmentState(size_t port);
// Shows a row on this server's System Monitor for each silent piece of the
// port, as told when its silence began (a System Monitor opened since).
void ShowSilentEquipment(size_t port);

}  // namespace orv
