// The eight handheld list databases, in the order in which they are written, with their list
// bits, labels and database identities: one table, kListKinds of handheld/layouts.h.
#ifndef VORNSYNC_CONDUIT_LIST_KINDS_H_
#define VORNSYNC_CONDUIT_LIST_KINDS_H_

#include "handheld/layouts.h"

#endif  // VORNSYNC_CONDUIT_LIST_KINDS_H_
