// hotsync configure: the conduit's action dialog, and the chosen type kept for later
// synchronizations.
#include <cstdio>
#include <cstring>
#include <ostream>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/conduit_choice.h"
#include "hotsync/program/typed_folders.h"
#include "hotsync/services/program_state.h"
#include "hotsync/services/terminal_dialog.h"
#include "hotsync/session/host_session.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

constexpr char kCommand[] = "configure";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] configure [--choice 0..3 (--default | --once)] [--create]\n"
    "\n"
    "Shows the conduit's action dialog and keeps the chosen synchronization type: for\n"
    "every later synchronization when \"Set as default\" is checked, else for the next one\n"
    "only. Answers are read line by line from the standard input; an empty answer, and\n"
    "the end of the input, take the prompt's default (shown in brackets).\n"
    "\n"
    "Options:\n"
    "  --choice N       answer the dialog without asking: 0 synchronize the files,\n"
    "                   1 desktop overwrites handheld, 2 handheld overwrites desktop,\n"
    "                   3 do nothing\n"
    "  --default        with --choice: set as default (every later synchronization)\n"
    "  --once           with --choice: for the next synchronization only\n"
    "  --registry FILE  the registry file (default: HOME/registry.reg)\n"
    "  --create         make the folder of --home when it does not exist\n"
    "  --conduit LIB    the conduit library (default: as for sync); the registry entry's\n"
    "                   \"Conduit\" is rewritten to name it\n"
    "\n"
    "Exit status: 0 when confirmed or cancelled; 1 when the conduit refused; 2 for a usage\n"
    "error; 3 when the conduit cannot be loaded or the registry cannot be read.\n";

// Whether the answers come from a terminal, which shows them as they are typed.
bool InputIsTerminal() { return vornsync::platform::StandardInputIsTerminal(); }

// The dialog's answer that --choice gives, with --default or --once.
struct GivenAnswer {
  bool given = false;
  int choice = 0;
  bool setAsDefault = false;
};

// Reads --choice, --default and --once; kExitSuccess to go on, else the exit status (said).
int ReadGivenAnswer(const CommandLine& line, ProgramIo io, GivenAnswer* answer) {
  answer->given = line.Has("--choice");
  if (answer->given) {
    std::string text = line.Value("--choice");
    if (text.size() != 1 || text[0] < '0' || text[0] > '3') {
      return UsageError(io, kCommand, "--choice takes 0, 1, 2 or 3");
    }
    answer->choice = text[0] - '0';
    if (line.Has("--default") == line.Has("--once")) {
      return UsageError(io, kCommand, "--choice needs either --default or --once");
    }
    answer->setAsDefault = line.Has("--default");
  } else if (line.Has("--default") || line.Has("--once")) {
    return UsageError(io, kCommand, "--default and --once answer the dialog with --choice");
  }
  return kExitSuccess;
}

// Puts in force what answers the conduit's dialog: the given answer, else the user at the
// terminal; *asked becomes true when the conduit shows it.
void DriveDialog(const GivenAnswer& answer, ProgramIo io, bool* asked) {
  if (answer.given) {
    session::SetDialogDriver([asked, answer](CHotSyncActionDlg& dialog) {
      *asked = true;
      dialog.actionChoice = answer.choice;
      dialog.setAsDefault = answer.setAsDefault;
      return CBaseDialog::kConfirmed;
    });
    return;
  }
  bool echo = !InputIsTerminal();
  // Called from inside the conduit: nothing may be thrown back into it.
  session::SetDialogDriver([asked, io, echo](CHotSyncActionDlg& dialog) noexcept {
    *asked = true;
    try {
      return services::AskActionDialog(dialog, io.in, io.out, echo);
    } catch (...) {
      return CBaseDialog::kCancelled;
    }
  });
}

// Keeps the type that the conduit's confirmed record chose, as its preference says, in the
// program's state. The exit status (said).
int KeepChosenType(const ConduitConfigRecord& record, const services::HomePaths& paths,
                   services::ProgramState& state, ProgramIo io) {
  int32_t chosen = static_cast<int32_t>(record.syncTypeChosen);
  if (record.preference == kPreferencePermanent) {
    state.defaultType = chosen;
    state.nextType.reset();
  } else if (record.preference == kPreferenceTemporary) {
    state.nextType = chosen;
  } else {
    return Fail(io, kExitFailed,
                "the conduit confirmed with the unknown preference " +
                    std::to_string(record.preference) + "; nothing changed");
  }
  if (vornsync::Status saved = services::SaveProgramState(paths.state(), state); !saved.ok()) {
    return Fail(io, kExitFailed, saved.message());
  }
  io.out << "Synchronization type " << services::SyncTypeName(chosen)
         << (record.preference == kPreferencePermanent ? " for every later synchronization.\n"
                                                       : " for the next synchronization only.\n");
  return kExitSuccess;
}

}  // namespace

int RunConfigure(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args,
                                                {{"--choice", true},
                                                 {"--default", false},
                                                 {"--once", false},
                                                 {"--registry", true},
                                                 {"--conduit", true},
                                                 {"--create", false}},
                                                0, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  GivenAnswer answer;
  if (int status = ReadGivenAnswer(line, io, &answer); status != kExitSuccess) return status;

  std::string home;
  if (vornsync::Status resolved = services::ResolveHome(global.home, &home); !resolved.ok()) {
    return Fail(io, kExitCannotLoad, resolved.message());
  }
  if (int status =
          CheckTypedHome(global, home, line.Has("--create"), "give --create to make it", io);
      status != kExitSuccess) {
    return status;
  }
  if (vornsync::Status prepared = PrepareHome(global, true, &home); !prepared.ok()) {
    return Fail(io, kExitCannotLoad, prepared.message());
  }
  services::HomePaths paths{home};
  ConduitSetup setup;
  if (int status = SetUpConduit(paths, line, io, &setup); status != kExitSuccess) return status;
  if (line.Has("--conduit")) {
    // The library loaded as the conduit: the entry names it from now on.
    if (vornsync::Status registered = RegisterConduitPath(setup.registry, line.Value("--conduit"));
        !registered.ok()) {
      return Fail(io, kExitCannotLoad, registered.message());
    }
    io.out << "The registry entry's conduit is now "
           << description::TerminalText(services::AbsolutePath(line.Value("--conduit"))) << ".\n";
  }
  services::ProgramState& state = setup.state;

  ConduitConfigRecord record;
  std::memset(&record, 0, sizeof record);
  record.version = 1;
  record.creator = CodeNumber(setup.registry.entry.creator);
  CopyUserName(record.userName);
  record.syncTypeInForce = static_cast<uint32_t>(state.TypeInForce());
  record.syncTypeChosen = record.syncTypeInForce;

  bool asked = false;
  DriveDialog(answer, io, &asked);
  uint32_t size = sizeof record;
  int32_t result = setup.conduit->CfgConduit(0, &record, &size);
  session::SetDialogDriver(nullptr);

  if (result == -1) {
    io.out << "Cancelled: the synchronization type stays "
           << services::SyncTypeName(state.TypeInForce()) << ".\n";
    return kExitSuccess;
  }
  if (result != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(result));
    return Fail(
        io, kExitFailed,
        std::string("the conduit refused the configuration (") + code + "); nothing changed");
  }
  if (!asked) {
    return Fail(io, kExitFailed,
                "the conduit confirmed without showing its dialog; nothing "
                "changed");
  }
  return KeepChosenType(record, paths, state, io);
}

}  // namespace hotsync::program
