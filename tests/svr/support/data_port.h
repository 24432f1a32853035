#pragma once

namespace zelor::test {

// The data server's HTTP port: quillon_data_port of the installation.
inline constexpr int kDataPort = 12345;

}  // namespace zelor::test
