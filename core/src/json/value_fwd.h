// The names of the generic JSON value types, for headers that only pass them around;
// value.h has the types themselves and the helpers.
#pragma once

#include <boost/json/fwd.hpp>

namespace brivane_core::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;
using String = boost::json::string;

}  // namespace brivane_core::json
