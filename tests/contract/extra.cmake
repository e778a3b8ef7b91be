# The contract builds the product through the plug-in entry, as a host does, beside every factory type.
target_link_libraries(contract_tests PRIVATE cantrel_entry)
