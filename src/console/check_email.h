// Inbound e-mail paging: the minute timer's mailbox check. Unread mails that
// pass the keyword and sender filters page one device (forward type 1) or
// run through the data-stream keyword triggers (forward type 2).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/runtime.h"

namespace orv {

// What a page is made of, taken from one mail.
struct ReceivedMail {
  std::string sender;         // display name, else the address
  std::string senderAddress;  // what the sender filter compares
  std::string subject;
  std::string text;
  TimePoint received{};  // the server's arrival time
};

// The page text. Without the header: the first 230 characters of the mail's
// text. With it: "Email from: <20 of the sender>. Subject: <20 of the
// subject>. Message: <190 of messagePart>. Received: MM/DD/YY HH:MM AMPM."
// Line breaks of subject, text and messagePart become single blanks.
std::string EmailPageText(const ReceivedMail& mail, bool includeHeader, const std::string& messagePart);
// True when the mail passes the keyword filter (in the subject, letter case
// significant) and the sender filter (the address, exactly); blank filters
// pass everything.
bool PassesEmailFilters(const ReceivedMail& mail, const std::string& keywordFilter,
                        const std::string& senderFilter);
// What became of the pages of one mail.
struct EmailPages {
  // Pages whose queue file was written, or may have been (the writer told
  // those as such): not paged again.
  int queued = 0;
  int notWritten = 0;  // pages the mail should have given that could not be written
  // Devices the mail was forwarded to that are deleted or not in the device
  // file: nothing was queued for them.
  std::vector<std::string> missingDevices;
};
// Queues the pages of one mail by the settings' forward type; priorityBox is
// the main window's priority box.
EmailPages QueueEmailPages(const ReceivedMail& mail, const std::function<int()>& priorityBox);

// Each is called on the window's thread.
struct EmailCheckHooks {
  std::function<int()> priority;  // the main window's priority box
  // Called after each mail has been handled.
  std::function<void()> afterMail;
  // Called once the unread mails are known, before their headers are read.
  std::function<void()> afterSearch;
  // Called once the check has ended, whatever its outcome.
  std::function<void()> ended;
};
// One check of the [IncomingMail] account, on the active master only: every
// unread mail that passes the filters is paged and then marked \Seen (or
// deleted, with EmailDeleteProcessed); one that fails a filter stays unread.
// A mail that cannot be fetched or decoded is logged and left unread; a
// failure of the account or the connection ends the check. A mail one of
// whose pages could not be written to the queue stays unread and undeleted
// and ends the check, so that the next check pages it (and the mails after
// it) again. Failures are
// logged under "ID62 Step:n".
//
// The session with the mail server runs as a work of the program's runner
// (core/work_runner.h), so that a slow or silent server holds no timer: the
// call returns at once. The work hands each mail to the window's thread,
// which queues its pages (and logs); only once they are queued does the work
// mark the mail. The program's stop ends it between two mails. A check that
// comes while one is under way is not started (false).
bool CheckEmail(const EmailCheckHooks& hooks);
// Whether a check is under way; it ends on the window's thread.
bool EmailCheckUnderWay();

}  // namespace orv
