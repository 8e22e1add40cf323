#pragma once

// Whether an address lies in the machine code of the test program itself (its own
// executable, not a shared library): what the address of a fault in the program's own
// code must be. A child forked from the test shares this layout.

#include <link.h>

#include <cstdint>

namespace aurel::test {

inline bool insideProgramText(std::uintptr_t address)
{
    struct Search {
        std::uintptr_t address;
        bool found = false;
    } search{address};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (s->address >= begin && s->address < begin + segment.p_memsz)
                    s->found = true;
            }
            // The program itself comes first; the libraries after it are not searched.
            return 1;
        },
        &search);
    return search.found;
}

} // namespace aurel::test
