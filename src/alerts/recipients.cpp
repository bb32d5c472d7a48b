#include "alerts/recipients.h"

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
using KindLists = std::array<std::vector<DeviceRecord>, kRecipientKindCount>;

std::vector<DeviceRecord>& ListOf(KindLists& lists, RecipientKind k) {
  return lists[static_cast<size_t>(static_cast<int>(k) - 1)];
}

// Sorts the records into their kind lists; those of no kind are collected.
void Bucket(DeviceRecord d, KindLists& lists, std::vector<DeviceRecord>& noKind) {
  if (const auto kind = RecipientKindOf(d)) {
    ListOf(lists, *kind).push_back(std::move(d));
  } else {
    noKind.push_back(std::move(d));
  }
}

// Empties the kind lists into all (a copy of each) and confirm or direct.
void Distribute(KindLists& lists, const std::array<RecipientKind, kRecipientKindCount>& order,
                std::vector<DeviceRecord>& all, std::vector<DeviceRecord>& confirm,
                std::vector<DeviceRecord>& direct) {
  size_t count = 0;
  for (const auto& list : lists) count += list.size();
  all.reserve(all.size() + count);
  for (RecipientKind k : order) {
    for (auto& d : ListOf(lists, k)) {
      all.push_back(d);
      (d.CustomizeAllowed == "Y" ? confirm : direct).push_back(std::move(d));
    }
    ListOf(lists, k).clear();
  }
}

void ResetToPlaceholder(std::vector<DeviceRecord>& v) {
  v.assign(1, BlankDeviceRecord());
}

bool IsSystemQuery(const std::string& text) {
  return text == "QS01" || text == "QS02" || text == "QS03" || text == "QS04" || text == "QS11";
}

}  // namespace

std::optional<RecipientKind> RecipientKindOf(const DeviceRecord& d) {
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
    for (int i = 0; i < kRecipientKindCount; ++i) o[static_cast<size_t>(i)] = static_cast<RecipientKind>(i + 1);
    return o;
  }();
  return order;
}

const std::array<RecipientKind, kRecipientKindCount>& GroupOrder() {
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

std::vector<DeviceRecord> SortDevicesForSending(const std::vector<std::string>& deviceIDs) {
  ClearRecipientLists();
  KindLists lists;
  std::vector<DeviceRecord> noKind;
  // The whole selection from one open of the device file: a send to every
  // device reads each record once, not the file once per device.
  std::vector<std::optional<DeviceRecord>> found =
      GetDevices(std::vector<std::string>(deviceIDs.begin() + (deviceIDs.empty() ? 0 : 1), deviceIDs.end()));
  for (auto& d : found)
    if (d) Bucket(std::move(*d), lists, noKind);
  Distribute(lists, OperatorOrder(), gSortedRecipients, gConfirmRecipients, gDirectRecipients);
  return noKind;
}

std::vector<DeviceRecord> SortDeviceRecordsForSending(const std::vector<DeviceRecord>& members,
                                                      std::vector<DeviceRecord>& all,
                                                      std::vector<DeviceRecord>& confirmable,
                                                      std::vector<DeviceRecord>& others) {
  KindLists lists;
  std::vector<DeviceRecord> noKind;
  for (const auto& m : members) Bucket(m, lists, noKind);
  ResetToPlaceholder(all);
  ResetToPlaceholder(confirmable);
  ResetToPlaceholder(others);
  Distribute(lists, GroupOrder(), all, confirmable, others);
  return noKind;
}

std::string MergeDeviceCodes(const DeviceRecord& addressed, const DeviceRecord& target, const std::string& text) {
  const DeviceRecord& a = addressed;
  const DeviceRecord& t = target;
  const bool plain = text.size() >= kTextMarker.size() &&
                     std::string_view(text).substr(text.size() - kTextMarker.size()) == kTextMarker;
  const std::string body = plain ? text.substr(0, text.size() - kTextMarker.size()) : text;

  // A target that may not be customised gets its own default alert; the
  // supervision and status queries pass through.
  if (t.CustomizeAllowed == "N") return IsSystemQuery(text) ? text : BuildAlertCode(t, false);

  const std::string targetID = TrimmedField(t.PagerNo);
  auto code = [](const DeviceRecord& d) { return BuildAlertCode(d, true); };
  auto defaults = [](const DeviceRecord& d) { return BuildAlertCode(d, false); };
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
    if (plain) {
      if (targetAccepts) return sameType ? code(a) + body : withFormat(body);
      return sameType ? body : defaults(t);
    }
    if (targetAccepts) {
      if (sameType) return body;
      // The text carries the group's code: cut it off for a member of another
      // type. A text shorter than that code leaves no message.
      const size_t n = code(a).size();
      return withFormat(n < body.size() ? body.substr(n) : std::string());
    }
    return sameType ? body : defaults(t);
  }

  const bool group = a.IsGroup == "Y";
  if (!group) return plain ? defaults(t) : body;
  if (IsSameDeviceType(a, t)) return plain ? defaults(a) : body;
  return defaults(t);
}

}  // namespace orv
