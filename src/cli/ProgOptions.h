#pragma once

#include <string>
#include <vector>

namespace kv::cli {

// What the command line said: the global options, then each command's own.
struct Options {
    std::string adapter = "auto";
    int baud = 0; // the serial adapter's rate; 0: the settings' rate
    std::string device;
    std::string format;
    std::string db;
    std::string station;
    std::string bench;
    bool json = false;
    bool yes = false;
    bool quiet = false;
    std::string trace; // --trace: the VCD file of the run's bus steps
    bool verbose = false;

    std::string output;             // read -o
    bool dryRun = false;            // write, protect, redirect, id --dry-run
    std::string file;               // verify, check, write
    std::vector<int> pages;         // protect
    int page = -1;                  // redirect
    std::string redirectTo;         // redirect
    std::string family;             // id
    std::string serial;             // id --serial
    bool next = false;              // id --next
    bool inhibit = false;           // id --inhibit
    std::string since, rom, result; // log filters
    std::string logSerial;          // log --serial
    bool wide = false;              // log --wide
};

} // namespace kv::cli
