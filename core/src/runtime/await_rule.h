// How this code base writes co_await, because of g++ 12.
//
// g++ 12 mishandles objects created inside the full-expression of a co_await: a temporary
// (a lambda object, a std::string made from a literal for a by-value parameter, any object
// with a destructor) that is alive across the suspension can be destroyed twice, or
// before the awaited work is done with it. Short strings and empty lambdas hide the fault;
// anything that owns memory turns it into a double free. So:
//
//   1. The awaited operation is made in a statement of its own and named; the co_await
//      then takes only the name:
//          auto asking = sensors.ask_with_limit("cpu.temp");
//          auto reply = co_await std::move(asking);
//   2. Work handed to a coroutine (lambdas, callables) is a named local, moved into the call.
//   3. No object is made in a statement before a co_await in it: not
//      `f(std::string("a"), co_await op)`, where the string lives across the suspension.
//
// A co_await whose operand takes only names, references, integers and views (nothing made
// there) may stay as it is: `auto x = co_await client.send(endpoint, token);`, and so may
// the value it gives, which is made after the suspension: `use(co_await op)`.
//
// This header holds the rule only; there is nothing to include.
#pragma once
