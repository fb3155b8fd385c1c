// The tables of the benchmark, each printed as it is measured, in files
// by what they measure: one backup's copy (copy_tables.cpp), full rings
// (ring_tables.cpp), the scan of a ring whose gap comes early
// (scan_tables.cpp), the folder's turn (turn_tables.cpp) and many files in
// one run (many_files_table.cpp). Each works in a folder of its own under
// work and removes it.
#ifndef QUOLT_BENCH_TABLES_H_
#define QUOLT_BENCH_TABLES_H_

#include <string>

#include "bench/measure.h"

// 1. One backup of a file of each size, against cp and sync.
void bench_copy(const std::string& quolt, const fs::path& work, bool quick);
// 4. A sparse file, against the copy command that keeps holes.
void bench_sparse_copy(const std::string& quolt, const fs::path& work);

// 2. A run with a full ring against the existence loops, and its scan
// in-process against the scan one by one.
void bench_full_ring(const std::string& quolt, const fs::path& work,
                     bool quick);
// 8. Full rings against the copy command with as many numbered backups.
void bench_default_ring_against_cp(const std::string& quolt,
                                   const fs::path& work);
// 13. Full rings against the ring floor program and the copy command.
void bench_against_floor(const std::string& quolt, const std::string& floor,
                         const fs::path& work);

// 9. A ring whose gap comes early: the scan against the scan one by one.
void bench_early_gap(const fs::path& work);
// 11. The largest ring whose gap comes early, against a full ring of 1000.
void bench_early_gap_in_the_largest_ring(const fs::path& work);

// 5. What the folder's turn costs one small backup.
void bench_turn(const fs::path& work);
// 10. Runs waiting at once for one busy folder, once it is let go.
void bench_turn_order(const std::string& quolt, const fs::path& work);

// 7. Many files in one run, against the floor program of many copies.
void bench_many_files(const std::string& quolt, const std::string& floor,
                      const fs::path& work, bool quick);

#endif  // QUOLT_BENCH_TABLES_H_
