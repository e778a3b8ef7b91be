#include "library/LibraryManager.h"

LibraryManager::LibraryManager() = default;

LibraryManager::~LibraryManager() = default;
