// The one translation unit that holds the compiled parts of Asio SSL and Beast.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
