// The outputs driven by the 500 ms queue timer: the PC's sound output
// (service "A", MsgQueue/AudioOut/) and e-mail (service "E", MsgQueue/Email/);
// the telephone voice output between them is in pabx_voice.h.
// Each call does the work of one state and returns; the message in progress
// lives in module state between calls.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

extern int16_t gAudioOutputState;  // 0 idle, 2 play and report, 8 finish, 10 wait for the player
extern bool gAudioOutputBusy;      // set while the queue is read
extern int16_t gEmailOutputState;  // 0 idle, 2 send, 4 wait for the result, 6 report, 8 finish
extern bool gEmailOutputBusy;      // set while the queue is read
extern bool gEmailSendResult;      // result of the last send

void ProcessPCAudioOutput();
void ProcessEmailOutput();

// Sets the queue timer's output steps (sound, telephone, e-mail) and the
// tick of the telephone lines; a step that throws is logged, and the next
// call resumes in the state reached.
void InstallTimedOutputHooks();

// The queue file (as its reader gave it) of the page the e-mail output holds
// from its take to its end; empty when it holds none.
std::string EmailPageInFlight();
// A server that stepped down takes no new page, but the e-mail output's page
// in flight still gets its end: this runs the output's states until it is
// idle. Its result is recorded once; a mail that did not go out is handed
// back (ReturnPageInHand) for the active partner rather than failed.
void FinishEmailInFlight();

// Puts both outputs back to idle with no message in progress.
void ResetTimedOutputs();

// What the sound and telephone outputs share when they read a queued message:
// the file is a voice queue file (".WA?" or ".VO?", any letter case).
bool IsVoicePath(const std::string& path);

}  // namespace orv
