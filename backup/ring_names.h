#ifndef QUOLT_BACKUP_RING_NAMES_H_
#define QUOLT_BACKUP_RING_NAMES_H_

#include "backup/path_rules.h"

// Which names in one folder belong to a ring. A ring's slots are named its
// name, a number of four digits or more, a dot and its extension.

// True when name is the name of a slot of the ring.
bool is_slot_name(const path_rules& rules, const char* name,
                  const char* ring_name, const char* ext);

// True when two rings in one folder may have a slot name in common, each
// with slots up to max: level.map and level1.map do from slot 10000 on.
bool rings_may_meet(const path_rules& rules, const char* name_a,
                    const char* ext_a, const char* name_b, const char* ext_b,
                    int max);

#endif  // QUOLT_BACKUP_RING_NAMES_H_
