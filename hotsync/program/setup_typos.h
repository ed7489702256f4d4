// Typing mistakes in what a synchronization reads that the conduit passes over without a word
// (its log lines are fixed): the program looks for them before the conduit runs and names each
// on stderr with what to do.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SETUP_TYPOS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SETUP_TYPOS_H_

#include <string>
#include <vector>

#include "hotsync/program/commands.h"

namespace hotsync::program {

// For each list file that the conduit would look for in the input folder (the entry's
// "InputPath", else desktopFolder) under its name (a file name setting's, else the default) and
// not find, while a file whose name differs from it only in case is there (a system whose names
// are case-sensitive): "the list file TklLists.IIF is not in DIR, but TklLists.iif is: rename
// it to TklLists.IIF".
std::vector<std::string> ListFileCaseMistakes(const RegistrySetup& registry,
                                              const std::string& desktopFolder);

// For each value of the conduit's entry whose name is none that the conduit or the program
// reads (in any case): "setting replacelist is not one that VornSync reads; did you mean
// ReplaceLists?", with the known name nearest to it.
std::vector<std::string> UnknownSettingNames(const RegistrySetup& registry);

// When the conduit's search finds no entry but an ApplicationN key after a missing one is named
// VornSync: "the key K names VornSync, but the search for it stops at the first missing key,
// ApplicationM, so its settings are not used: renumber the keys so that they follow one
// another". Empty otherwise.
std::vector<std::string> HiddenEntryKeys(const RegistrySetup& registry);

// The edit distance between a and b without regard to ASCII case (insertions, deletions and
// substitutions of one character each).
size_t NameDistance(const std::string& a, const std::string& b);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SETUP_TYPOS_H_
