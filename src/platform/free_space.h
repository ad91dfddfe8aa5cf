// Free space on the file system that holds a directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace frl::platform {

// The reply of a free-space query, in the shape of the DOS one (free clusters, all clusters,
// bytes per sector, sectors per cluster) but 64 bits wide: free bytes are
// df_avail * df_bsec * df_sclus.
struct free_space_reply {
  std::uint64_t df_avail = 0;
  std::uint64_t df_total = 0;
  std::uint64_t df_bsec = 0;
  std::uint64_t df_sclus = 0;
  std::uint64_t bytes() const { return df_avail * df_bsec * df_sclus; }
};

class free_space_source {
 public:
  virtual ~free_space_source() = default;
  // Space available to unprivileged users where the configured directory lives. A DOS path is
  // measured at its drive's mapped directory; a path without a drive letter as itself (or its
  // nearest existing parent). nullopt when nothing can be measured.
  virtual std::optional<free_space_reply> query(std::string_view configured) = 0;
};

// The real one (statvfs).
class statvfs_free_space : public free_space_source {
 public:
  std::optional<free_space_reply> query(std::string_view configured) override;
};

// A fixed figure, for tests.
class fixed_free_space : public free_space_source {
 public:
  explicit fixed_free_space(std::uint64_t bytes) : bytes_(bytes) {}
  void set(std::uint64_t bytes) { bytes_ = bytes; }
  std::optional<free_space_reply> query(std::string_view) override {
    return free_space_reply{bytes_, bytes_, 1, 1};
  }

 private:
  std::uint64_t bytes_;
};

}  // namespace frl::platform
