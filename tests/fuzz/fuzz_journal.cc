// The journal of deliveries, which the next run reads after a kill: arbitrary bytes parse without
// harm, and a last line cut off before its line end (where a kill stops a write) adds nothing;
// records written through the journal with arbitrary names, upload identities, lines and index
// records (any byte, tabs, line ends and NULs included) read back as written, and escaped fields
// come back whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_rig.h"
#include "processor/delivery_journal.h"

namespace {

using frl::journal_delivery;

auto fields(const journal_delivery& d) {
  return std::tie(d.id, d.upload, d.result, d.device, d.inode, d.listed, d.list, d.list_from,
                  d.line, d.with_index, d.indexed, d.source_dil, d.destin_dil, d.source_at,
                  d.destin_from, d.record, d.done, d.upload_id);
}

bool same(const std::vector<journal_delivery>& a, const std::vector<journal_delivery>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fields(a[i]) != fields(b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frl;
  fuzzing::input in(data, size);

  if (in.byte() % 2 == 0) {
    // Bytes as a killed run may have left them (or anyone else): whatever they hold.
    const std::string bytes = in.rest();
    const std::vector<journal_delivery> all = parse_journal(bytes);
    for (std::size_t i = 0; i < all.size(); ++i)
      for (std::size_t j = i + 1; j < all.size(); ++j) FUZZ_CHECK(all[i].id != all[j].id);
    std::string cut = bytes.substr(bytes.rfind('\n') + 1);
    FUZZ_CHECK(same(parse_journal(bytes + "P\t9\ta\tb\t1\t2"), all));
    FUZZ_CHECK(same(parse_journal(bytes.substr(0, bytes.size() - cut.size())), all));
    return 0;
  }

  // Records written by the journal, and the deliveries they must read back as.
  const std::filesystem::path dir = fuzzing::scratch() / "WORK";
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir / ".FRL-JOURNAL");
  delivery_journal j;
  j.open(dir.string());
  std::vector<journal_delivery> model;
  auto text = [&] { return in.bytes(in.byte() % 40); };
  auto find = [&](long id) -> journal_delivery* {
    for (journal_delivery& d : model)
      if (d.id == id) return &d;
    return nullptr;
  };
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    // One of the deliveries begun (or none: 0, which the journal refuses).
    const std::size_t pick = in.byte() % (model.size() + 1);
    const long id = pick == 0 ? 0 : model[pick - 1].id;
    journal_delivery* d = find(id);
    switch (op % 5) {
      case 0: {
        journal_delivery n;
        n.upload = text();
        n.result = text();
        n.device = in.u16() * 65537ull;
        n.inode = in.u16() * 4099ull;
        // The upload's identity, as a run notes it (its change time is not kept), or none.
        if (in.byte() % 2) {
          platform::file_identity u;
          u.device = in.u16() * 65537ull;
          u.inode = in.u16() * 4099ull;
          u.size = in.u16() * 257ull;
          u.mtime_ns = static_cast<std::int64_t>(in.u16()) * 1'000'000'007;
          n.upload_id = u;
        }
        n.id = j.place(n.upload, n.result, n.device, n.inode, n.upload_id);
        FUZZ_CHECK(n.id != 0);
        model.push_back(n);
        break;
      }
      case 1: {
        const std::string list = text(), line = text();
        const std::int64_t from = static_cast<std::int64_t>(in.u16()) - 1;
        const bool with_index = in.byte() % 2;
        FUZZ_CHECK(j.line(id, list, from, line, with_index) == (id != 0));
        if (d) {
          d->listed = true;
          d->list = list;
          d->list_from = from;
          d->line = line;
          d->with_index = with_index;
        }
        break;
      }
      case 2: {
        const std::string source = text(), destin = text(), record = in.bytes(51);
        const std::int64_t at = static_cast<std::int64_t>(in.u16()) - 1, from = in.u16();
        FUZZ_CHECK(j.index(id, source, at, destin, from, record) == (id != 0));
        if (d) {
          d->indexed = true;
          d->source_dil = source;
          d->destin_dil = destin;
          d->source_at = at;
          d->destin_from = from;
          d->record = record;
        }
        break;
      }
      case 3:
        FUZZ_CHECK(j.done(id) == (id != 0));
        if (d) d->done = true;
        break;
      case 4: {
        // Emptied once nothing is open: the next record begins a journal anew.
        bool idle = true;
        for (const journal_delivery& m : model) idle = idle && m.done;
        FUZZ_CHECK(j.clear_if_idle() == idle);
        if (idle) model.clear();
        break;
      }
    }
  }
  FUZZ_CHECK(same(parse_journal(fuzzing::get(dir / ".FRL-JOURNAL")), model));

  // Any field, escaped, is one field of one line, and comes back whole.
  const std::string any = std::string(reinterpret_cast<const char*>(data), size);
  const std::string escaped = journal_escape(any);
  FUZZ_CHECK(escaped.find_first_of(std::string("\t\n\r\0", 4)) == std::string::npos);
  FUZZ_CHECK(journal_unescape(escaped) == any);
  return 0;
}
