// Which conduit library a command loads, and the rewriting of the registry entry's conduit.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_CONDUIT_CHOICE_H_
#define VORNSYNC_HOTSYNC_PROGRAM_CONDUIT_CHOICE_H_

#include <string>

#include "hotsync/program/commands.h"
#include "hotsync/program/program.h"
#include "util/status.h"

namespace hotsync::program {

// ConduitToLoad's conduit, except that a registry entry's conduit that is missing (a build tree
// removed after `make install`, a package upgraded) gives way to the conduit installed beside
// the program when that one is there; the program then says so on io.err, once per run:
// "hotsync: the registered conduit X is missing; using the installed conduit Y (...)". A
// registered conduit that is there but does not load is still refused by the load.
std::string ChooseConduit(const std::string& conduitOption, const RegistrySetup& registry,
                          ProgramIo io);

// Makes the registry entry's "Conduit" the absolute path of conduit: in the registry file, in
// place (the rest of the file kept byte for byte), or in the system's registry. The failure
// names the file or key: NotFound when the registry has no entry of the conduit.
vornsync::Status RegisterConduitPath(const RegistrySetup& registry, const std::string& conduit);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_CONDUIT_CHOICE_H_
