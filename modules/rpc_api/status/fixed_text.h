#pragma once

#include <initializer_list>
#include <string>

namespace zelor::modules::rpcExecuteApis {

// Appends the values as printf's "%f" writes them (six decimals, correctly
// rounded; "nan", "inf" with their sign), separated by commas. A status
// reply is answered with several of them: the formatting library's exact
// fixed-point writing took a few microseconds per reply.
void appendFixed(std::string& out, std::initializer_list<double> values);

}  // namespace zelor::modules::rpcExecuteApis
