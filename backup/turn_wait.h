#ifndef QUOLT_BACKUP_TURN_WAIT_H_
#define QUOLT_BACKUP_TURN_WAIT_H_

// Runs that share a folder take turns for the part that decides and names.
// A run waits for turns this many seconds in all, whatever the number of
// folders; a holder that keeps a turn longer is hung or hostile, and the
// copies that waited for it fail, changing nothing there. Long enough for
// a scan of the largest ring and a slow flush.
int turn_wait_seconds();

#endif  // QUOLT_BACKUP_TURN_WAIT_H_
