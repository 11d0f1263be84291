// Card building and phone-book reading of 10,000 items, each beside pugixml
// writing or parsing the same text alone; and how many of the server's
// events a download's wait takes in per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "FakeAppServer.h"
#include "borealis/Driver.h"
#include "borealis/PhoneBookXml.h"
#include "comm/TextConversion.h"
#include "platform/messages.h"

using comm::Utf8ToWide;

namespace {

// Times the conversion of a data store to card text and of phone-book text back into a store, and
// a driver's wait for a flood of events. The first four benchmarks share one set of texts, made on
// first use: a filled store, the card built from it, and a phone book copied from the card's
// items. Each conversion has a partner that does the bare XML work on the same content, so the
// difference is the cost of the code around it. The event benchmark uses none of this and runs a
// scripted server and a driver of its own.
constexpr int kItems = 10000;
constexpr int kEvents = 10000;

// Turns each char into one UTF-16 unit without decoding, which is right for ASCII; it is used here
// for decimal digits. Text with umlauts goes through Utf8ToWide instead.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void fill(DS::DataStore& store) {
    borealis::registerBorealisSchema(store);
    for (int i = 0; i < kItems; ++i) {
        auto entry = store.newEntry();
        const std::u16string n = wide(std::to_string(i));
        // The ampersand has to be escaped in XML and the ö takes two bytes in UTF-8, so both
        // conversions are part of the measured work.
        entry->set("Name", u"Lindqvist & Söhne " + n);
        entry->set("Number", u"+49 89 " + n);
        entry->set("Anniversary Date", u"2024-05-01");
        entry->set("Anniversary Time", u"08:00");
        entry->set("Anniversary Signal", u"2");
        // Entry 3 gets the VIP mark alone, entry 6 the mark and the signal; as 6 is a multiple of
        // 3, no entry has the signal without the mark.
        if (i % 3 == 0) entry->set("VIP", u"true");
        if (i % 6 == 0) entry->set("VIP Signal", u"1");
    }
}

// The card's text, and the phone book the server would send for it.
struct Texts {
    // The steps depend on each other: the store is filled before the card is built, and the card
    // is parsed before its items can be copied.
    Texts() {
        fill(store);
        int count = 0;
        card = borealis::buildCard(store, count);
        pugi::xml_document document;
        document.load_string(card.c_str());
        pugi::xml_document book;
        pugi::xml_node phonebook = book.append_child("phonebook");
        // append_copy copies the whole subtree, so the book does not depend on the parsed card,
        // which goes away with this constructor.
        for (pugi::xml_node item : document.child("card").child("items").children("item")) phonebook.append_copy(item);
        std::ostringstream out;
        book.save(out, "", pugi::format_raw);
        phoneBook = out.str();
        // Converted here once, so that the reading benchmark does not time the change from UTF-8
        // to UTF-16.
        phoneBookWide = Utf8ToWide(phoneBook);
        cardDocument.load_string(card.c_str());
    }
    DS::DataStore store;
    std::string card;
    std::string phoneBook;
    std::u16string phoneBookWide;
    pugi::xml_document cardDocument;
};

Texts& texts() {
    // Built by the first benchmark that asks, ahead of its timed loop, and kept until the program
    // exits.
    static Texts instance;
    return instance;
}

void BM_BuildCard(benchmark::State& state) {
    auto& t = texts();
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(borealis::buildCard(t.store, count));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The same document written by pugixml, indented by tabs.
void BM_PugixmlWriteAlone(benchmark::State& state) {
    auto& t = texts();
    for (auto _ : state) {
        std::ostringstream out;
        t.cardDocument.save(out, "\t", pugi::format_indent);
        benchmark::DoNotOptimize(out.str());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ReadPhoneBook(benchmark::State& state) {
    auto& t = texts();
    for (auto _ : state) {
        // A new store for each pass, so that items do not pile up from one pass to the next;
        // making it, its schema and its destruction are part of the time.
        DS::DataStore store;
        borealis::registerBorealisSchema(store);
        benchmark::DoNotOptimize(borealis::readPhoneBook(t.phoneBookWide, store));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The same text parsed by pugixml and its items selected, nothing stored.
void BM_PugixmlParseAlone(benchmark::State& state) {
    auto& t = texts();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer parses a copy of its own, so the shared text stays intact for the next pass.
        document.load_buffer(t.phoneBook.data(), t.phoneBook.size());
        benchmark::DoNotOptimize(document.select_nodes("//item").size());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// A download of 10,000 events, each a phone book of one item, fired on the
// driver thread while its command waits.
void BM_EventsToDriverThread(benchmark::State& state) {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a string that
    // can be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("NORVANE_REGISTRY_DIR", pattern.c_str(), 1);
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    {
        borealistest::FakeAppServer server;
        {
            // The script is filled under its lock, which is released before the driver is started.
            std::lock_guard<std::mutex> lock(server.script().lock);
            server.script().deviceList = u"<devices><handset><intnum>1</intnum><name>A</name></handset></devices>";
            for (int i = 0; i < kEvents; ++i) {
                server.script().events.push_back(borealistest::data(u"<phonebook><item><name>N</name></item></phonebook>"));
            }
            // The closing event comes after the 10,000 data events and is not counted in the items
            // processed.
            server.script().events.push_back(borealistest::done());
        }
        borealis::Driver driver(1);
        driver.start();
        auto run = [](const std::shared_ptr<drv::Command>& command) {
            command->start(command, true);
            // A command that ends in another way stops the program, so a failed download cannot
            // pass for a fast one.
            if (command->wait() != CommandFinished) std::abort();
        };
        // The device list has to be fetched before idents is asked: ids.front() needs at least one
        // device, and the script offers one.
        run(driver.getDeviceListCommand());
        std::vector<int> ids;
        driver.idents(ids);
        auto device = driver.findDevice(ids.front());
        run(device->open(ids.front()));
        for (auto _ : state) run(device->download(ids.front()));
        state.SetItemsProcessed(state.iterations() * kEvents);
        // Stopped while the server still exists; the block then destroys the driver before the
        // server, and both before the folder is removed.
        driver.stop();
    }
    std::filesystem::remove_all(pattern);
}

BENCHMARK(BM_BuildCard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugixmlWriteAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPhoneBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugixmlParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
// The work is done on other threads while this one waits, so its own CPU time would say little;
// wall time covers the whole download.
BENCHMARK(BM_EventsToDriverThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
