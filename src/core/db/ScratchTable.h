#pragma once

#include <atomic>

namespace velmora {

class Connection;

// The report's scratch rows in data_temp.
namespace ScratchTable {

// Empties data_temp once: when `cleared` is false and a connection is open,
// deletes every row and sets the flag. Returns whether it ran the delete.
bool cleanup(std::atomic_bool& cleared, Connection* connection);

} // namespace ScratchTable

} // namespace velmora
