// What one simulated handset is and how it behaves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comm/NetworkSettings.h"

namespace handsetsim {

// Ways in which the handset can be told to misbehave.
struct Misbehaviour {
    bool silent = false;            // answers nothing on the discovery port
    bool answerEveryQuery = false;  // answers a find for any MAC with its own description
    int ignoreTaskRequests = 0;     // the first N task requests get no answer
    int refuseTask = 0;             // refuse every task request with this code (1 to 3)
    int closeAfterEntries = -1;     // drop the connection after sending N entries of a read
    int segmentSize = 0;            // send every message in TCP segments of this many bytes
    int mergeMessages = 1;          // send this many messages in one TCP write
    int fullAfterEntries = -1;      // refuse new entries as "full" once the book holds N
    int closeAfterWrites = -1;      // drop the connection after answering N writes and deletes
    bool blocked = false;           // refuse every log-on as blocked (0x1104), as after three wrong PINs
    bool ignoreHello = false;       // accept the connection and never answer the hello
    int splitHelloAnswer = 0;       // write the hello answer in two writes, the first of this many bytes
    int logonAnswerLength = -1;     // cut the log-on answer's payload to this many bytes
    bool closeAfterRefusal = false; // send the close message right behind a refusal, in one write, and hang up
    // Answer every find first with a description whose IPADDRESS is this
    // text, then with its own (empty: only its own).
    std::string firstAnswerAddress{};
};

struct HandsetConfig {
    std::string mac = "00:01:3e:00:00:01";
    std::string ip = "127.0.0.1";          // its own address: task requests, IPADDRESS
    // Addresses whose discovery port it binds (empty: every address). The
    // own address, a broadcast or group address on the loopback network...
    std::vector<std::string> bindAddresses;
    std::string multicastGroup;            // joined when it is a multicast address
    std::uint16_t discoveryPort = comm::kHandsetDiscoveryPort;
    std::uint16_t servicePort = 0;         // directory exchange; 0 picks a free one

    std::string friendlyName = "Handset";  // UTF-8
    std::string description = "WLAN handset simulator";
    std::string e164 = "4711";
    std::string hostName = "handset";
    bool passwordActive = false;
    std::string pin;
    std::string logonConstant = comm::HandsetLogonConstant();
    std::uint32_t originProof = comm::TaskRequestOriginProof();

    std::filesystem::path phoneBook;       // kept as a text file; empty: in memory
    std::uint16_t capacity = 100;
    // The statistic: column names and, at the same positions, lengths. With
    // the index column, the statistic begins with "Index", every row read
    // begins with the entry's index, and a row written begins with a field
    // that the handset ignores (the message's index word counts).
    bool indexColumn = true;
    std::vector<std::string> columns = {"FirstName", "LastName",     "NumberHome", "TypeHome", "NumberOffice",
                                        "TypeOffice", "NumberMobile", "TypeMobile", "Group",    "ArchiveFlag"};
    std::vector<std::string> lengths = {"20", "20", "32,32,32", "1", "32,32,32", "1", "32,32,32", "1", "1", "1"};

    Misbehaviour misbehave;

    // Called on the handset's own thread with the type of each message of
    // the directory exchange it received (0 close, 32 read, 34 write, 36
    // delete), before it answers: a test holds the other side at a known
    // point of its work by not returning yet.
    std::function<void(std::uint16_t type)> beforeAnswer;
};

}  // namespace handsetsim
