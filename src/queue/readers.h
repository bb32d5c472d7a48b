// The service queue readers: each call hands the next queue file of one
// service folder to its output driver, the highest priority digit first and,
// within a priority, the file created first. A text file handed out stays in
// its folder, in hand (pages_in_hand.h), until its end is reported.
#pragma once

#include "core/runtime.h"
#include "queue/queue_message.h"

namespace orv {

// When an output service last took a message (every reader but the leased-line
// reader sets it); the no-activity warning measures from it.
extern TimePoint gLastMessageTime;

// Each returns true when a message was taken and filled into message.
bool GetNextWideareaMessage(QueueMessage& message);
bool GetNextLeasedMessage(QueueMessage& message);
bool GetNextTNPPMessage(QueueMessage& message);
// The message GetNextWideareaMessage would hand out next, left in its folder;
// TakeWideareaMessage then takes exactly that file into the output's hands
// (false when it is gone).
bool PeekNextWideareaMessage(QueueMessage& message);
bool TakeWideareaMessage(const QueueMessage& message);
// portIndex is 0-based: the folder is "SerialOut/COM" + (portIndex + 1) in three digits.
bool GetNextSerialOutMessage(QueueMessage& message, int portIndex);
bool GetNextAudioOutMessage(QueueMessage& message);
bool GetNextPABXOutMessage(QueueMessage& message);
bool GetNextEmailMessage(QueueMessage& message);

}  // namespace orv
