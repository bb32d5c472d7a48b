/*
 * Sorts alert devices into kinds and spreads them, kind by kind, over one full list and its two
 * parts, confirmed and direct. Both sorting functions make the same two passes: Bucket notes each
 * record's place under its kind, then Distribute walks a given kind order and copies the records
 * out. They differ in that order and in where the records come from. The sorting functions fill
 * lists handed to or returned to the caller, while SetRecipientLists and ClearRecipientLists
 * replace the three shared global lists. MergeDeviceCodes stands apart and works out the text for
 * one target of a queued message.
 */
#include "alerts/recipients.h"

#include <utility>

#include "alerts/alert_codes.h"
#include "alerts/capabilities.h"
#include "core/server_state.h"

namespace orv {

std::vector<DeviceRecord> gSortedRecipients{BlankDeviceRecord()};
std::vector<DeviceRecord> gConfirmRecipients{BlankDeviceRecord()};
std::vector<DeviceRecord> gDirectRecipients{BlankDeviceRecord()};

namespace {
// Each list starts with the blank record in its unused first place.
const StateReset kRecipientsReset([] {
  gSortedRecipients = {BlankDeviceRecord()};
  gConfirmRecipients = {BlankDeviceRecord()};
  gDirectRecipients = {BlankDeviceRecord()};
});
}  // namespace

namespace {

using K = RecipientKind;
// Each kind's records (their places, and whether the operator confirms
// them), in the order met.
struct Placed {
  // An index into the caller's source, not a copy of the record, so the source must stay unchanged
  // until Distribute has read it.
  size_t at;
  bool confirm;
};
using KindLists = std::array<std::vector<Placed>, kRecipientKindCount>;

// Kinds count from 1 and the array from 0: SpeakerToneBell (1) is list 0 and
// PagerVoiceUserRecorded (19) is list 18. A kind added to the enum needs kRecipientKindCount
// raised with it, or its index falls outside the array.
template <typename Lists>  // KindLists, const or not
auto& ListOf(Lists& lists, RecipientKind k) {
  return lists[static_cast<size_t>(static_cast<int>(k) - 1)];
}

// Sorts the record at its place into its kind list; those of no kind go to noKind.
void Bucket(const DeviceRecord& d, size_t at, KindLists& lists, std::vector<DeviceRecord>& noKind) {
  if (const auto kind = RecipientKindOf(d)) {
    // The comparison is exact: "N", a blank field or a lower-case "y" all put the device among
    // those queued directly.
    ListOf(lists, *kind).push_back({at, d.CustomizeAllowed == "Y"});
  } else {
    noKind.push_back(d);
  }
}

// The records of the kind lists, kind by kind in order, into all and into
// confirm or direct; recordAt(at) gives the record at a place.
template <typename RecordAt>
void Distribute(const KindLists& lists, const std::array<RecipientKind, kRecipientKindCount>& order,
                RecordAt&& recordAt, std::vector<DeviceRecord>& all, std::vector<DeviceRecord>& confirm,
                std::vector<DeviceRecord>& direct) {
  // Counting first lets each vector grow once. The reserves add to the present size because the
  // outputs already hold their placeholder, and a true confirm flag adds 1 to confirmed.
  size_t count = 0, confirmed = 0;
  for (const auto& list : lists) {
    count += list.size();
    for (const Placed& p : list) confirmed += p.confirm;
  }
  all.reserve(all.size() + count);
  confirm.reserve(confirm.size() + confirmed);
  direct.reserve(direct.size() + count - confirmed);
  // Only the kinds named in order are copied, so an order that left one out would drop its devices
  // from all three lists. Within a kind the input order is kept.
  for (RecipientKind k : order) {
    for (const Placed& p : ListOf(lists, k)) {
      DeviceRecord d = recordAt(p.at);
      // The copy into all has to come first, since the next step moves d away.
      all.push_back(d);
      (p.confirm ? confirm : direct).push_back(std::move(d));
    }
  }
}

void ResetToPlaceholder(std::vector<DeviceRecord>& v) {
  v.assign(1, BlankDeviceRecord());
}

// Whole-text match: a query with anything added to it, the text marker included, is not
// recognised.
bool IsSystemQuery(const std::string& text) {
  return text == "QS01" || text == "QS02" || text == "QS03" || text == "QS04" || text == "QS11";
}

}  // namespace

std::optional<RecipientKind> RecipientKindOf(const DeviceRecord& d) {
  // Types "1", "4" and "7" are split further by receiver value. The other known types map to one
  // kind whatever their receiver value is.
  const std::string& type = d.DeviceType;
  const int receiver = ReceiverTypeValue(d);
  if (type == "1") {
    switch (receiver) {
      case 1: return K::SpeakerToneBell;
      case 2: return K::SpeakerPreRecorded;
      case 3: return K::SpeakerLiveUserRecorded;
      case 4: return K::SpeakerTextToSpeech;
      default: return std::nullopt;
    }
  }
  if (type == "2") return K::DryContact;
  if (type == "3") return K::ControlledDevice;
  if (type == "4") {
    switch (receiver) {
      case 1: return K::PagerToneOnly;
      case 2: return K::PagerAlphanumeric;
      case 3: return K::PagerNumeric;
      case 4: return K::PagerVoicePreRecorded;
      case 5: return K::PagerVoiceUserRecorded;
      case 6: return K::PagerVoiceTextToSpeech;
      default: return std::nullopt;
    }
  }
  if (type == "5") return K::Display;
  if (type == "6") return K::EmailNotification;
  if (type == "7") {
    switch (receiver) {
      case 1: return K::AudioPreRecorded;
      case 2: return K::AudioUserRecorded;
      case 3: return K::AudioTextToSpeech;
      default: return std::nullopt;
    }
  }
  if (type == "8") return K::NetworkNotification;
  if (type == "9") return K::ExternalSerialDevice;
  return std::nullopt;
}

const std::array<RecipientKind, kRecipientKindCount>& OperatorOrder() {
  static const std::array<RecipientKind, kRecipientKindCount> order = [] {
    std::array<RecipientKind, kRecipientKindCount> o{};
    // Casting i + 1 relies on the enum values running from 1 to 19 without a gap.
    for (int i = 0; i < kRecipientKindCount; ++i) o[static_cast<size_t>(i)] = static_cast<RecipientKind>(i + 1);
    return o;
  }();
  return order;
}

const std::array<RecipientKind, kRecipientKindCount>& GroupOrder() {
  // Each of the 19 kinds must stand here exactly once: one left out would be lost from a group's
  // send, and one named twice would be alerted twice.
  static const std::array<RecipientKind, kRecipientKindCount> order = {
      K::ControlledDevice,        K::DryContact,         K::Display,
      K::PagerAlphanumeric,       K::PagerNumeric,       K::PagerToneOnly,
      K::EmailNotification,       K::NetworkNotification, K::ExternalSerialDevice,
      K::SpeakerToneBell,         K::SpeakerPreRecorded, K::AudioPreRecorded,
      K::PagerVoicePreRecorded,   K::SpeakerTextToSpeech, K::AudioTextToSpeech,
      K::PagerVoiceTextToSpeech,  K::SpeakerLiveUserRecorded, K::AudioUserRecorded,
      K::PagerVoiceUserRecorded,
  };
  return order;
}

void ClearRecipientLists() {
  ResetToPlaceholder(gSortedRecipients);
  ResetToPlaceholder(gConfirmRecipients);
  ResetToPlaceholder(gDirectRecipients);
}

RecipientLists SortDevicesForSending(const std::vector<std::string>& deviceIDs, const DeviceLookup& devices) {
  RecipientLists lists;
  KindLists kinds;
  // Lookup place i belongs to deviceIDs entry i + 1. With the placeholder and three IDs the size
  // is 4, so places 0 to 2 are read; an empty vector gives no round at all.
  for (size_t i = 0; i + 1 < deviceIDs.size(); ++i)
    if (const auto d = devices.Find(i)) Bucket(*d, i, kinds, lists.noKind);
  // Each place kept in kinds was found in the loop above, which is why the second Find is
  // dereferenced without a test.
  Distribute(kinds, OperatorOrder(), [&](size_t at) { return *devices.Find(at); }, lists.sorted, lists.confirm,
             lists.direct);
  return lists;
}

void SetRecipientLists(RecipientLists lists) {
  gSortedRecipients = std::move(lists.sorted);
  gConfirmRecipients = std::move(lists.confirm);
  gDirectRecipients = std::move(lists.direct);
}

std::vector<DeviceRecord> SortDeviceRecordsForSending(const std::vector<DeviceRecord>& members,
                                                      std::vector<DeviceRecord>& all,
                                                      std::vector<DeviceRecord>& confirmable,
                                                      std::vector<DeviceRecord>& others) {
  KindLists lists;
  std::vector<DeviceRecord> noKind;
  // members is read again in Distribute, after the three outputs have been reset, so it must not
  // be the same vector as one of them.
  for (size_t i = 0; i < members.size(); ++i) Bucket(members[i], i, lists, noKind);
  ResetToPlaceholder(all);
  ResetToPlaceholder(confirmable);
  ResetToPlaceholder(others);
  Distribute(lists, GroupOrder(), [&](size_t at) { return members[at]; }, all, confirmable, others);
  return noKind;
}

std::string MergeDeviceCodes(const DeviceRecord& addressed, const DeviceRecord& target, const std::string& text) {
  const DeviceRecord& a = addressed;
  const DeviceRecord& t = target;
  // With the five-character marker "^_-_^", the text "Fire^_-_^" is plain and its body is "Fire".
  // A text shorter than the marker cannot be plain and is kept whole as body.
  const bool plain = text.size() >= kTextMarker.size() &&
                     std::string_view(text).substr(text.size() - kTextMarker.size()) == kTextMarker;
  const std::string body = plain ? text.substr(0, text.size() - kTextMarker.size()) : text;

  // A target that may not be customised gets its own default alert; the
  // supervision and status queries pass through.
  if (t.CustomizeAllowed == "N") return IsSystemQuery(text) ? text : BuildAlertCode(t, false);

  const std::string targetID = TrimmedField(t.PagerNo);
  auto code = [](const DeviceRecord& d) { return BuildAlertCode(d, true); };
  auto defaults = [](const DeviceRecord& d) { return BuildAlertCode(d, false); };
  // Puts the target's own alert code before the text, but only for a target that needs formatting;
  // others get the text as it is.
  auto withFormat = [&](const std::string& s) {
    return DeviceNeedsFormatting(targetID) ? code(t) + s : s;
  };

  if (DeviceAcceptsText(TrimmedField(a.PagerNo))) {
    const bool group = a.IsGroup != "N";
    if (!group) {
      if (!plain) return body;
      return DeviceAcceptsText(targetID) ? withFormat(body) : body;
    }
    const bool sameType = t.DeviceType == a.DeviceType;
    const bool targetAccepts = DeviceAcceptsText(targetID);
    // Plain text has no code yet. A member of the group's own type gets the group's code before
    // it, another type that takes text gets its own code where needed, and another type that takes
    // no text falls back to its default alert.
    if (plain) {
      if (targetAccepts) return sameType ? code(a) + body : withFormat(body);
      return sameType ? body : defaults(t);
    }
    if (targetAccepts) {
      if (sameType) return body;
      // The text carries the group's code: cut it off for a member of another
      // type. A text shorter than that code leaves no message.
      const size_t n = code(a).size();
      // If the group's code is 6 characters and the body 10, the last 4 are the message. With a
      // body of 6 or fewer the message is empty, and the target gets at most its own code.
      return withFormat(n < body.size() ? body.substr(n) : std::string());
    }
    return sameType ? body : defaults(t);
  }

  // From here on the addressed device takes no text, so plain text cannot be delivered: defaults
  // replace it. Text that is already a code passes to a single device or to a group member of the
  // same type, while other members get their own default alert.
  const bool group = a.IsGroup == "Y";
  if (!group) return plain ? defaults(t) : body;
  if (IsSameDeviceType(a, t)) return plain ? defaults(a) : body;
  return defaults(t);
}

}  // namespace orv
