// The queue message: how every alert of the system enters the message queue,
// and the queue file that stands for it in the inbox "MsgQueue/" of the data
// folder until the distributor has copied it to the service folders.
//
// A queue file is named by 19 characters, read by position:
//   1-4 device ID, 5-9 random digits, 10 "_", 11-15 source, 16 ".",
//   17-18 kind ("NP" text, "WA" voice from a WAV file, "VO" other voice),
//   19 priority digit.
// A text file holds one line ending in CR LF; a voice file the bytes of the voice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_codes.h"
#include "core/folder_probe.h"
#include "queue/live_voice_handover.h"
#include "records/device.h"

namespace orv {

// The kinds of queue file.
inline constexpr const char* kKindText = "NP";
inline constexpr const char* kKindWave = "WA";
inline constexpr const char* kKindVoice = "VO";

// Free message text carries the marker kTextMarker ("^_-_^") at its end: the
// distributor may put the target device's alert code in front of such a text.

struct QueueMessage {
  std::string DeviceID;        // 4 characters, "0001".."9999"
  int32_t MessageType = 0;     // 2 for every queued message
  bool IsVoice = false;        // the content is the file VoicePath
  std::string FileName;        // set by the readers: the queue file taken
  std::string VoicePath;       // voice file to queue; the readers' full path of the file taken
  std::string Text;
  int Priority = 0;            // 0..9, 9 most urgent (clamped by the writer)
  std::string Source;          // 5 characters: "PN000", "PS000", "PC" + port, ...
  bool AppendUserInfo = false;
  DeviceRecord Device;         // for the producer's or reader's own use
  bool HasVoiceFile = false;   // a stored voice file goes with a text message
  bool UseDeviceMessage = false;
  bool NoMarker = false;
  bool KeepFile = false;       // set by a reader that leaves the voice file in place
  bool IsLiveVoice = false;
};

// The queue file a message was taken from, by which an output ends or
// returns its page in hand (pages_in_hand.h): the reader's path of the file
// (VoicePath), or FileName for a message an output made up of its own state.
inline const std::string& QueueFileOf(const QueueMessage& m) { return m.VoicePath.empty() ? m.FileName : m.VoicePath; }


// What became of a message given to the writer: queued (its inbox file is
// there), not queued (nothing of it is made, then or later: send it again),
// or may still be queued: its inbox lies in a folder that did not answer a
// naming within the bound (a standby's, on the master's share), or answered
// an error for it that the names there did not settle, so that the file may
// have its name. The writer logs that (and, for a naming that did not
// answer, logs again once the folder has answered whether it was queued: a
// late success is the page). A message that may still be queued is neither
// sent again nor told as not sent.
enum class QueueOutcome { kQueued, kNotQueued, kMayStillBeQueued };

// Completes the text (user information), sets MessageType 2 and writes the
// queue file. A message that cannot be written is dropped after the writer's
// own log entry and message; the outcome is for a caller that keeps the
// message's origin until then.
QueueOutcome QueueAlert(QueueMessage& message);
// The writer behind QueueAlert: the inbox file, the partner's mirror of it
// (an operator message with "Queue Messages on Secondary Server": mirrors.h),
// the live-voice hand-over. Clamps Priority in the caller's record. Queued
// when the inbox file was written, whatever becomes of the mirror; not
// queued when the device is unknown or the write failed. A voice message
// that has no file of its own (the live voice, played from elsewhere) counts
// as queued.
QueueOutcome WriteQueueFile(QueueMessage& message);
// QueueAlert for many messages of one operation (a send to many devices, a
// pass that queues several): the files are written under temporary names,
// made durable together and then named in the order of the messages, far
// faster than one by one. Entry i says what QueueAlert would have returned
// for messages[i]; each failure is reported as QueueAlert reports it. A
// single message takes QueueAlert's own path. An inbox in a folder that may
// hang (a standby's, on the master's share) is written so at any count, each
// touch through the folder gate, the window's thread never in a call of its
// own there.
std::vector<QueueOutcome> QueueAlerts(std::vector<QueueMessage>& messages);

// A message of a group made from the devices read for it, with its device's
// record as read there (none: not in use).
struct GroupMessage {
  QueueMessage message;
  std::optional<DeviceRecord> device;
};
// Makes a group's messages from its devices as read. It runs where the
// group is written (for an inbox that may hang, in its piece of folder work,
// away from the window's thread): it touches the disk only, and what it
// finds beyond the messages it keeps for its caller to tell.
using GroupMaker = std::function<std::vector<GroupMessage>(const DeviceLookup& devices)>;
// What the write of a group did: its messages as completed, and what
// QueueAlert would have returned for each.
struct GroupWritten {
  std::vector<QueueMessage> messages;
  std::vector<QueueOutcome> outcomes;
};
// How far the write of a group is, read from any thread: the files to name
// (known once the devices are read), and those named so far.
struct GroupProgress {
  std::atomic<size_t> count{0};
  std::atomic<size_t> named{0};
};
// QueueAlerts for messages made from the devices ids, read once from the
// device file where the group is written: for an inbox that may hang, the
// read, make and the write are one piece of folder work, so that a press
// that sends waits for its folder one bound in all (PressBound). What the
// group did, told as QueueAlerts tells it, when it ended within the bound
// (or the inbox does not hang). None when the piece did not end within it:
// touch says whether it began (kLate: any message may still be queued, and
// late gets what it did once the piece returns, after each message was told
// as it ended up: "was queued after all" or "was not queued after all") or
// was refused (nothing read or made); refusal is the error to tell.
std::optional<GroupWritten> QueueAlertsMadeFrom(const std::vector<std::string>& ids, const GroupMaker& make,
                                                const std::function<void(GroupWritten)>& late,
                                                const std::shared_ptr<GroupProgress>& progress, Touch* touch,
                                                vb::VbError* refusal);
// Tells each of the devices ids, whose messages from source a group write
// was making when it passed its bound, as may still be queued.
void TellDevicesMayStillBeQueued(const std::vector<std::string>& ids, const std::string& source,
                                 const vb::VbError& refusal);

// QueueAlert for a server whose inbox lies in a folder that may not answer:
// a standby's, whose data folder is the master's (a share that may hang).
// The device file is read and the inbox file written as one piece of folder
// work on the data folder (core/folder_probe), never on the window's thread;
// shape, when given, runs there with the device's record as read (null when
// the device is not in use) and sets what the message says, or answers false
// to leave it unqueued with nothing told (it touches the message only). What
// follows the write (the device file's and the writer's reports as QueueAlert
// makes them, the partner's mirror, then done with the message's outcome and
// the message as written) runs on the window's thread once the
// piece has returned: at once when it returned within the bound of the
// folder work, else when it returns. A folder that does not answer takes the
// piece in its order (what names it: a stop names it when it still waits)
// and runs it once it answers. done is not called when the device file
// cannot be read (told once, as GetDevice tells it) or shape left the
// message unqueued.
using AlertShape = std::function<bool(QueueMessage& message, const DeviceRecord* device)>;
void QueueAlertAsFolderWork(const QueueMessage& message, const std::string& what, const AlertShape& shape,
                            const std::function<void(QueueOutcome, const QueueMessage&)>& done);

// For a producer, with the outcome QueueAlert gave its message: when it was
// not queued (the writer has logged why, or the device is not in the device
// file), one error log entry under tag naming the device, the source and the
// start of the text, and what the producer does about it (what, such as
// "retried at the next pass"). Nothing for a message queued, or one that may
// still be queued (the writer told that as it is).
void LogQueueRefusal(const QueueMessage& message, QueueOutcome outcome, const std::string& tag,
                     const std::string& what);

}  // namespace orv
