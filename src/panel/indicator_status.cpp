/*
 * Makes board items blink or stand steady by the states of alarm points and wireless triggers, and
 * carries out the operator's confirm and close. A pass runs AlarmPointPass and then PendantPass
 * over one PassContext; both find items through the board's target maps, so IndexTargets must have
 * run since the last change, and pass them to ApplyRules. ConfirmIndicatorAlert goes the other
 * way, from indicator number through TargetOf to the trigger state, and sets the flags that the
 * next pass reads. The blink phase is kept in the item's text itself.
 */
#include "panel/indicator_status.h"

#include <exception>

#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "monitor/archive.h"
#include "monitor/event_record.h"
#include "monitor/event_report.h"
#include "protocols/alarm_input_events.h"
#include "protocols/equipment_state.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_state.h"
#include "records/tables.h"

namespace orv {

namespace {

struct PassContext {
  IndicatorBoard& board;
  const std::function<void(int)>& itemChanged;
  StatusPassCounts counts;
};

// The rules for one matched input of one item.
template <class State>
void ApplyRules(PassContext& ctx, int itemIndex, const IndicatorRecord& r, bool inAlarm, const State& st,
                void (*announce)(int), int stateIndex) {
  // With AutoStatusUpdate an item stops pending as soon as its input leaves alarm. Without it the
  // item stays pending whatever the input says, and only AlertConfirmed and EventClosed quiet it.
  const bool pending = inAlarm || !r.AutoStatusUpdate;
  if (pending && !st.AlertConfirmed) {
    // Counted per item: two items watching one unconfirmed point add 2 to active. The new alarm is
    // counted once, because announcing it sets AlarmAnnounced in the state that both items share.
    ++ctx.counts.active;
    if (!st.AlarmAnnounced) {
      announce(stateIndex);
      ++ctx.counts.newAlarms;
    }
  }
  BoardItem& item = ctx.board.items[static_cast<size_t>(itemIndex)];
  // Blinking hangs on EventClosed, not on AlertConfirmed: a confirmed alert leaves the active
  // count but blinks on until its event is closed.
  if (pending && !st.EventClosed) {
    // Blink: the text goes and comes back once a pass.
    if (!item.text.empty()) {
      // The empty text marks the dark phase; the next pass sees it and puts the description back.
      item.text.clear();
      item.ghosted = true;
    } else {
      item.text = IndicatorText(r);
      item.ghosted = false;
    }
  } else {
    // Steady: shown whole, also after it showed its points not watched.
    if (!item.text.empty() && !item.ghosted) return;
    // Reached when blinking stopped in its dark phase or the item was ghosted; an item already
    // shown whole has returned above, so itemChanged is not called for it.
    item.text = IndicatorText(r);
    item.ghosted = false;
  }
  if (ctx.itemChanged) ctx.itemChanged(itemIndex);
}

// An inactive indicator yields null and the passes skip it, so it keeps the ghosted look
// BoardItemFor gave it.
const IndicatorRecord* ActiveIndicatorOf(const BoardItem& item) {
  if (item.number < 1 || static_cast<size_t>(item.number) > gIndicators.size()) return nullptr;
  const IndicatorRecord& r = gIndicators[static_cast<size_t>(item.number - 1)];
  if (r.Active != "Y") return nullptr;
  return &r;
}

// The indicators of the alarm points behind the alarm module of port p, which
// does not answer (it is silent, or not heard since its port opened): shown
// steady and ghosted, as not watched, never by the module's last states.
void ShowPointsNotWatched(PassContext& ctx, size_t p) {
  const PortState& port = gPortStates[p];
  int first = port.FirstAlarmPoint, count = port.AlarmPointCount;
  // Without a known range in the port's state, the range in the port's record is used, so its
  // indicators can still be found.
  if (count <= 0 && p < gSerialPorts.size()) {
    first = gSerialPorts[p].AlarmStart;
    count = gSerialPorts[p].AlarmCount;
  }
  for (int i = 1; i <= count; ++i) {
    // Points are numbered on from first: with first 17 and count 8 this covers 17 to 24. Nothing
    // is counted here, so a silent module adds no active alarms.
    for (int w : ctx.board.alarmWatchers(first + i - 1)) {
      const IndicatorRecord* r = ActiveIndicatorOf(ctx.board.items[static_cast<size_t>(w)]);
      if (!r) continue;
      BoardItem& item = ctx.board.items[static_cast<size_t>(w)];
      // Already shown this way; skipping it keeps itemChanged from being called on each pass while
      // the module stays silent.
      if (item.ghosted && item.text == IndicatorText(*r)) continue;
      item.text = IndicatorText(*r);
      item.ghosted = true;
      if (ctx.itemChanged) ctx.itemChanged(w);
    }
  }
}

void AlarmPointPass(PassContext& ctx) {
  if (gMaxSerialPorts <= 0 || !ctx.board.watchesAlarms()) return;
  for (size_t p = 0; p < gPortStates.size(); ++p) {
    // Done before the port's range and states are read below.
    if (!gIsMasterServer) SizeStandbyAlarmInputs(p);
    const PortState& port = gPortStates[p];
    if (gIsMasterServer && !EquipmentAnswers(p, EquipmentPiece::kAlarmModule)) {
      ShowPointsNotWatched(ctx, p);
      continue;
    }
    for (int i = 1; i <= port.AlarmPointCount; ++i) {
      const int point = port.FirstAlarmPoint + i - 1;
      const std::vector<int>& watchers = ctx.board.alarmWatchers(point);
      if (watchers.empty()) continue;
      if (point < 1 || static_cast<size_t>(point) > gAlarmPointStates.size()) continue;
      // A point beyond the end of the states text counts as '0', not in alarm; the digits '1' to
      // '9' all mean in alarm.
      const char c = static_cast<size_t>(i) <= port.AlarmStates.size() ? port.AlarmStates[static_cast<size_t>(i - 1)] : '0';
      const bool inAlarm = c >= '1' && c <= '9';
      for (int w : watchers) {
        const IndicatorRecord* r = ActiveIndicatorOf(ctx.board.items[static_cast<size_t>(w)]);
        if (!r) continue;
        // Points count from 1 and states from 0: with FirstAlarmPoint 17, i = 3 reads the third
        // character, looks up watchers of point 19 and uses state 18.
        ApplyRules(ctx, w, *r, inAlarm, gAlarmPointStates[static_cast<size_t>(point - 1)], &AnnounceAlarmPoint,
                   point - 1);
      }
    }
  }
}

void PendantPass(PassContext& ctx) {
  if (!ctx.board.watchesPendants()) return;
  // The smallest of the three bounds keeps k valid in both tables. A negative maximum becomes 0
  // first, since cast to size_t it would turn into a huge number.
  const size_t n = std::min({static_cast<size_t>(gMaxWirelessMessages > 0 ? gMaxWirelessMessages : 0),
                             gWirelessMessages.size(), gPendantStates.size()});
  for (size_t k = 0; k < n; ++k) {
    // Watchers are looked up by the number in DeviceNo, while the state comes from the slot k.
    const double number = vb::Val(gWirelessMessages[k].DeviceNo);
    if (number < 1 || number > 9999) continue;
    const std::vector<int>& watchers = ctx.board.pendantWatchers(static_cast<int>(number));
    for (int w : watchers) {
      const IndicatorRecord* r = ActiveIndicatorOf(ctx.board.items[static_cast<size_t>(w)]);
      if (!r) continue;
      ApplyRules(ctx, w, *r, gPendantStates[k].AlarmActive, gPendantStates[k], &AnnouncePendantAlarm,
                 static_cast<int>(k));
    }
  }
}

}  // namespace

StatusPassCounts RunIndicatorStatusPass(IndicatorBoard& board, const std::function<void(int)>& itemChanged) {
  PassContext ctx{board, itemChanged, {}};
  AlarmPointPass(ctx);
  PendantPass(ctx);
  return ctx.counts;
}

namespace {

// index may be used only when ok is true; each early return in TargetOf leaves ok false.
struct ConfirmTarget {
  bool ok = false;
  bool pendant = false;
  int index = 0;  // state index
  std::string source;
  int sourceID = 0;
};

ConfirmTarget TargetOf(int number) {
  ConfirmTarget t;
  if (number < 1 || static_cast<size_t>(number) > gIndicators.size()) return t;
  const IndicatorRecord& r = gIndicators[static_cast<size_t>(number - 1)];
  if (r.IndicatorType != 2) return t;
  const int p = IndicatorTarget(r);
  if (p < 1) return t;
  if (r.TriggerType == 1) {
    if (gMaxAlarmPoints < 1 || p > gMaxAlarmPoints) return t;
    if (static_cast<size_t>(p) > gAlarmPointStates.size()) return t;
    t.source = "54";
    // The table may be shorter than the states; sourceID then stays 0 and the target is still
    // valid.
    if (static_cast<size_t>(p) <= gAlarmPoints.size())
      t.sourceID = static_cast<int>(vb::Val(gAlarmPoints[static_cast<size_t>(p - 1)].AlarmNo));
  } else if (r.TriggerType == 2) {
    if (gMaxWirelessMessages < 1 || p > gMaxWirelessMessages) return t;
    if (static_cast<size_t>(p) > gPendantStates.size()) return t;
    t.pendant = true;
    t.source = "55";
    if (static_cast<size_t>(p) <= gWirelessMessages.size())
      t.sourceID = static_cast<int>(vb::Val(gWirelessMessages[static_cast<size_t>(p - 1)].DeviceNo));
  } else {
    return t;
  }
  // Set only after p was checked against the size of its state table, so callers index that table
  // without checking again.
  t.ok = true;
  t.index = p - 1;
  return t;
}

}  // namespace

bool ConfirmIndicatorAlert(int number, bool close) {
  const ConfirmTarget t = TargetOf(number);
  if (!t.ok) return false;
  const bool confirmed = t.pendant ? gPendantStates[static_cast<size_t>(t.index)].AlertConfirmed
                                   : gAlarmPointStates[static_cast<size_t>(t.index)].AlertConfirmed;
  // A second confirm does nothing, but closing goes ahead on an alert already confirmed.
  if (!close && confirmed) return false;
  if (t.pendant) {
    // Closing confirms as well, so a closed event does not go on counting as active.
    ConfirmPendantAlert(t.index);
    if (close) ClosePendantEvent(t.index);
  } else {
    ConfirmAlarmPointAlert(t.index);
    if (close) CloseAlarmPointEvent(t.index);
  }
  // Built after the flags are set; the same event goes to the monitors and then to the archive.
  EventRecord e = NewEventRecord();
  e.ReportedBy = kReportedByServer;
  e.EventKind = kEventStatus;
  e.Source = t.source;
  e.SourceID = t.sourceID;
  e.DeviceNo = 0;
  e.Message = close ? "O" : "V";
  e.MessageLength = kEventMessageWidth;
  ReportEventToMonitors(e);
  ArchiveEvent(e, false, "");
  return true;
}

// Uses TargetOf like the command itself, so the menu offers nothing for an indicator that
// ConfirmIndicatorAlert would refuse for its target. After a confirm, closing stays on offer until
// the event is closed.
ConfirmMenuState ConfirmMenuStateFor(int number) {
  const ConfirmTarget t = TargetOf(number);
  if (!t.ok) return {};
  if (t.pendant) {
    const PendantState& s = gPendantStates[static_cast<size_t>(t.index)];
    return {!s.AlertConfirmed, !s.EventClosed};
  }
  const AlarmPointState& s = gAlarmPointStates[static_cast<size_t>(t.index)];
  return {!s.AlertConfirmed, !s.EventClosed};
}

}  // namespace orv
