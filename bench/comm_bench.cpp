// The communication library: device records, MD5 and the CSV parser.
//
// Every device-record parse writes the whole description to the debug
// output: the parse is measured with the debug output off, or it would time
// the terminal or file the line goes to rather than the parse.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "comm/DeviceRecord.h"
#include "comm/Md5.h"
#include "csv/CSVparser.h"

using comm::DeviceRecord;
using comm::Md5Hex;
using comm::ParseDeviceRecord;

namespace {

const std::string kDescription =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DEVICE><MACADDRESS>00:01:3e:12:34:56</MACADDRESS>"
    "<DESCRIPTION>WLAN handset</DESCRIPTION><FRIENDLYNAME>M\xfcller</FRIENDLYNAME><E164>4711</E164>"
    "<H323ID>4711</H323ID><IPADDRESS>192.168.1.50</IPADDRESS><HOSTNAME>handset</HOSTNAME>"
    "<DHCPSTATUS>1</DHCPSTATUS><DEVICETYPE>WLAN</DEVICETYPE><APPVERHI>1</APPVERHI><APPVERLO>2</APPVERLO>"
    "<APPVERREV>3</APPVERREV><FWVERHI>4</FWVERHI><FWVERLO>5</FWVERLO><BUILDTYPE>release</BUILDTYPE>"
    "<PASSWDACTIVE>true</PASSWDACTIVE></DEVICE>";

void DeviceRecordsParsed(benchmark::State& state) {
    for (auto _ : state) {
        DeviceRecord record;
        std::string mac;
        ParseDeviceRecord(kDescription, record, mac);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DeviceRecordsParsed);

void Md5HexThroughput(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Md5Hex(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Md5HexThroughput)->Arg(64)->Arg(1 << 20);

void CsvParsed(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "\"Anna " + std::to_string(i) + "\",Meier,030123456,\"Street 1, Town\",\"say \"\"hi\"\"\"\r\n";
    for (auto _ : state) {
        NarrowCSVparser parser(NarrowCSVparser::List{","}, NarrowCSVparser::List{"\n", "\r\n"},
                               NarrowCSVparser::List{"\""}, NarrowCSVparser::List{}, 5, AcceptFinalRowDelimiter);
        parser.parse(text);
        benchmark::DoNotOptimize(parser.rowCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(CsvParsed);

// Transfer-file rows of 13 and 20 columns, mostly plain fields with a quoted
// one now and then, as the phones write them; one parser reads them all.
void CsvColumnsThroughput(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) text += ',';
            if (c == 3) {
                text += "\"Main Street " + std::to_string(i) + ", Town\"";
            } else if (c % 4 == 1) {
                text += "+49301234" + std::to_string(i);
            } else {
                text += "Field" + std::to_string(c) + "Value" + std::to_string(i % 97);
            }
        }
        text += "\r\n";
    }
    for (auto _ : state) {
        NarrowCSVparser parser(NarrowCSVparser::List{","}, NarrowCSVparser::List{"\n", "\r\n"},
                               NarrowCSVparser::List{"\""}, NarrowCSVparser::List{}, columns,
                               AcceptFinalRowDelimiter);
        parser.parse(text);
        benchmark::DoNotOptimize(parser.rowCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(CsvColumnsThroughput)->Arg(13)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
