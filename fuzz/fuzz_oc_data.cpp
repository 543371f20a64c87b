// parse_oc_data for every kind: the first byte is the kind (0 to 12 and beyond), the rest the
// text as it travels. A parsed record is written back and parsed again.
#include "fuzz_support.h"
#include "net/oc_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Oc* oc = new_oc(data[0] % 14);
    oc->data.description = std::string(fuzz_text(data + 1, size - 1));
    if (parse_oc_data(oc) == 0 && oc->data.params.index() != 0) {
        Oc* back = new_oc(oc->data.datatype);
        back->data.params = oc->data.params;
        if (unparse_oc_data(back) == 0) {
            make_oc_line(back);
            back->data.params = {};
            parse_oc_data(back);
        }
        delete_oc(back);
    }
    delete_oc(oc);
    return 0;
}
