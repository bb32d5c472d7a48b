/*
 * Turns the argument list into a CommandLine value and builds the usage text. The arguments are
 * read in one pass, and the first wrong one ends it with an error. --help is only remembered until
 * the pass is over, so an error anywhere on the line wins over it. The folder is handed on as
 * typed; whether it exists is for the caller to test.
 */
#include "app/command_line.h"

namespace orv {

namespace {
constexpr const char* kFolderOption = "--program-folder";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // Returns a copy of cl, so a folder read before the error stays in it; callers must look at
  // action first.
  auto fail = [&cl](std::string why) {
    cl.action = CommandLine::Action::kError;
    cl.error = std::move(why);
    return cl;
  };
  bool help = false;
  const std::string withValue = std::string(kFolderOption) + "=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (a == "--help") {
      help = true;
      continue;
    }
    if (a == kFolderOption) {
      // The next argument is the value, whatever it looks like: a folder may
      // well begin with a dash.
      if (i + 1 >= args.size()) return fail(std::string("option ") + kFolderOption + " needs a folder");
      value = args[++i];
    } else if (a.rfind(withValue, 0) == 0) {
      // Only the first "=" belongs to the option: --program-folder=/srv/a=b gives "/srv/a=b".
      value = a.substr(withValue.size());
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a);
    } else {
      return fail("unexpected argument " + a);
    }
    // An empty programFolder means the working directory to the caller, so an empty value must not
    // pass as a choice.
    if (value.empty()) return fail(std::string("option ") + kFolderOption + " needs a folder, not an empty name");
    // When the option is repeated, the last folder counts.
    cl.programFolder = value;
  }
  if (help) cl.action = CommandLine::Action::kUsage;
  return cl;
}

std::string UsageText(const std::string& programName) {
  return "usage: " + programName + " [--program-folder DIR]\n" +
         "       " + programName + " --help\n"
         "\n"
         "Starts the Orvanta paging and alerting server.\n"
         "\n"
         "  --program-folder DIR  the program folder: the folder that holds the\n"
         "                        server's settings (Server Settings.cfg,\n"
         "                        Orvanta-Server.ini), its logs, its installation\n"
         "                        and its report tables. It must exist; a new\n"
         "                        installation is written into an empty one.\n"
         "                        Default: the working directory.\n"
         "  --help                print this text and exit.\n"
         "\n"
         "Without a display the server runs on Qt's offscreen platform: its windows\n"
         "are not shown and its messages are echoed on standard error.\n";
}

}  // namespace orv
