#pragma once

namespace quorvel {

// Two process-wide settings that large groups need, made once at start-up before any other thread runs.
class ProcessTuning {
  public:
    // Both of the below.
    static void apply();

    // The C library looks the system time zone up again (a file system call) every time a local date-time is
    // made while TZ is unset: 20,000 expense dates then cost a tenth of a second. Naming the system's own
    // zone file in TZ makes it read once; the zone stays the one the system uses, and Qt reads
    // ":/etc/localtime" as the system zone too. A TZ the user set is left alone, as is a system without that
    // file.
    static void pinLocalTimeZone();

    // A large group's page is tens of megabytes of records, freed again when the next load replaces them. By
    // default the allocator hands such memory back to the system at once and takes fresh pages (each one a
    // page fault) for the next load; keeping up to 256 MiB of freed memory lets loads reuse it.
    static void keepFreedMemory();
};

}  // namespace quorvel
