// The DOS file time stamp: 32 bits of fields, lowest first: ft_tsec (two-second count, 5 bits),
// ft_min (6), ft_hour (5), ft_day (5), ft_month (4), ft_year (7, years since 1980). The low 16
// bits are the DOS time word, the high 16 bits the DOS date word.
#pragma once

#include <cstdint>

namespace frl {

struct dos_ftime {
  unsigned ft_tsec = 0;
  unsigned ft_min = 0;
  unsigned ft_hour = 0;
  unsigned ft_day = 0;
  unsigned ft_month = 0;
  unsigned ft_year = 0;

  static constexpr dos_ftime unpack(std::uint32_t v) {
    dos_ftime t;
    t.ft_tsec = v & 0x1f;
    t.ft_min = (v >> 5) & 0x3f;
    t.ft_hour = (v >> 11) & 0x1f;
    t.ft_day = (v >> 16) & 0x1f;
    t.ft_month = (v >> 21) & 0x0f;
    t.ft_year = (v >> 25) & 0x7f;
    return t;
  }
  constexpr std::uint32_t pack() const {
    return (ft_tsec & 0x1f) | (ft_min & 0x3f) << 5 | (ft_hour & 0x1f) << 11 |
           (ft_day & 0x1f) << 16 | (ft_month & 0x0f) << 21 | (ft_year & 0x7fu) << 25;
  }
};

}  // namespace frl
