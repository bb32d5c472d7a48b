// The results of the outbound paging carriers (TAP over a modem or a leased
// line, TNPP): a delivered page is shown and archived with its own source; a
// page given up is only archived, as failed, with the source "PF000".
#pragma once

#include <string>

namespace orv {

struct PortState;

// The page in progress of the port, delivered.
void ReportCarrierPageSent(const PortState& st);
// The page in progress of the port, given up with the reason code.
void ArchiveCarrierPageFailed(const PortState& st, const std::string& reason);

}  // namespace orv
