#include "net/loadurl.h"

#include "base/clock.h"
#include "base/trace.h"
#include "net/fetch_progress.h"
#include "net/fetch_queue.h"
#include "net/fetcher.h"
#include "net/moxgp.h"
#include "net/netlib.h"
#include "net/picture_install.h"
#include "net/transport.h"
#include "objects/drawing_info.h"
#include "objects/objtab.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The Universe whose tables steer fetching; set by loadurl_init, lives for the process.
Universe* load_universe = nullptr;
int loads_in_progress = 0;

// Neither table owns its values: a pending entry names the running record, which
// loadurl_delete releases; a failed entry holds none. Membership is asked with findNode.
// Pending fetches are keyed by their local file: one file has one writer (two would share its
// partial file), and each cache asking for a URL gets its own copy.
constexpr uint32_t LOAD_TABLE_BUCKETS = 503;

bool in_table(HashTable<UrlLoad*>* table, const char* url) {
    return table && hashTable_findNode(table, url) != nullptr;
}

// Closes the output and, for a loaded fetch, moves the file into place. Returns the status
// the fetch ends with: a file that cannot be put in place fails it.
int finish_output(UrlLoad* me, int status) {
    if (!me->output) return status;
    me->arrived = output_bytes(me->output);
    bool written = std::fclose(me->output) == 0;
    me->output = nullptr;
    if (status == NET_LOADED) {
        std::error_code ec;
        if (written) std::filesystem::rename(me->tempfile, me->outputfile, ec);
        if (!written || ec) {
            trace_printf("Can't store `%s'\n", me->outputfile.c_str());
            status = NET_ERROR;
        }
    }
    if (status != NET_LOADED) std::remove(me->tempfile.c_str());
    return status;
}

void fetch_done(void* context, int status, const std::string& reason) {
    auto* me = static_cast<UrlLoad*>(context);
    status = finish_output(me, status);
    me->error = reason;
    terminate_handler(me, status);
}

} // namespace

int libwww_init(const std::string& home_path) {
    net_set_trace_mask(0);
    mirror_fetcher();
    std::string log = home_path + "/" + "wwwlib.log";
    if (!net_open_request_log(log)) trace_printf("Can't open request log `%s'\n", log.c_str());
    return 1;
}

void libwww_cleanup() {
    // Fetches still running end here, and their partial files with them. The fetcher goes
    // first, so that nothing writes to those files any more.
    if (load_universe && load_universe->pending_loads) {
        std::vector<UrlLoad*> running;
        hashTable_enumerate(load_universe->pending_loads, [&running](HashEntry<UrlLoad*>& entry) {
            running.push_back(entry.value);
        });
        if (!running.empty()) set_mirror_fetcher(nullptr);
        for (UrlLoad* me : running) {
            hashTable_remove(load_universe->pending_loads, me->outputfile);
            loadurl_delete(me, NET_INTERRUPTED);
        }
    }
    net_close_request_log();
}

int loadurl_init(Universe* u) {
    u->pending_loads = hashTable_new<UrlLoad*>(LOAD_TABLE_BUCKETS);
    if (!u->pending_loads) return 0;
    u->failed_loads = hashTable_new<UrlLoad*>(LOAD_TABLE_BUCKETS);
    if (!u->failed_loads) return 0;
    load_universe = u;
    return 1;
}

int loadurl_request_facing_load(const char* url, const char* output_file, const char* dihandle,
                                ObjectID objectID, int facing, World* w) {
    if (!load_universe || !url) return 0;
    if (output_file && in_table(load_universe->pending_loads, output_file)) return 1;
    int status = request_URL_load(url, output_file, dihandle, LOAD_FACING, objectID, facing, 0, w);
    return status == 1 ? 1 : 0;
}

int loadurl_request_world_texture_load(const char* url, const char* output_file,
                                       const char* dihandle, int texture_index, World* w) {
    if (!load_universe || !url) return 0;
    if (output_file && in_table(load_universe->pending_loads, output_file)) return 1;
    int status = request_URL_load(url, output_file, dihandle, LOAD_TEXTURE, 0, 0, texture_index, w);
    return status == 1 ? 1 : 0;
}

int request_URL_load(const char* URL, const char* outfile, const char* dihandle, int load_type,
                     ObjectID objectID, int facing, int texture_index, World* w) {
    if (!URL || !*URL || !outfile || !*outfile) return 0;
    // A remote world's file names come from its server and must stay inside its cache. A
    // name ending in ".part" is the cache's own for a file being written: another fetch's
    // partial file would overwrite it, and the next start removes it.
    std::string_view name = dihandle ? dihandle : "";
    if (w && w->remote && (!safe_cache_file_name(name) || name.ends_with(".part"))) {
        trace_printf("Refusing to fetch into `%s'\n", outfile);
        return 0;
    }
    UrlLoad* me = loadurl_new(load_type, objectID, facing, texture_index, URL, dihandle, w);
    int status = LoadURLToFile(me, URL, outfile);
    if (status != 1) {
        trace_printf("Can't access resource\n");
        loadurl_delete(me, NET_ERROR);
        return status;
    }
    hashTable_insert(load_universe->pending_loads, outfile, me);
    return status;
}

UrlLoad* loadurl_new(int load_type, ObjectID objectID, int facing, int texture_index,
                     const char* url, const char* dihandle, World* w) {
    auto* me = new UrlLoad; // exhaustion ends the process through the new handler
    me->load_type = load_type;
    me->objectID = objectID;
    me->facing = facing;
    me->texture_index = texture_index;
    me->url = url ? url : "";
    me->dihandle = dihandle ? dihandle : "";
    me->w = w;
    loads_in_progress += 1;
    fetch_progress_started(clock_seconds());
    return me;
}

int loadurl_delete(UrlLoad* me, int status) {
    if (!me) return 0;
    loads_in_progress -= 1;
    fetch_queue_forget(me, status);
    finish_output(me, status == NET_LOADED ? NET_ERROR : status);
    fetch_progress_ended(me->arrived, status != NET_LOADED, clock_seconds());
    delete me;
    return 1;
}

int LoadURLToFile(UrlLoad* me, const char* URL, const char* filename) {
    if (!me || !URL || !filename) return 0;
    me->outputfile = filename;
    // The bytes go to a file beside the target and take its name only once they are all
    // there, so the cache never holds a cut-off file, not even after a crash.
    me->tempfile = me->outputfile + ".part";
    me->url = URL;
    return fetch_queue_submit(me);
}

int terminate_handler(UrlLoad* me, int status) {
    trace_printf("terminate:%s status:%d\n", me->url.c_str(), status);
    World* w = me->w;
    if (status == NET_LOADED && w) {
        // The file is in the cache now, whichever load asked for it: later readings of the
        // world open it instead of fetching it again.
        diTable_addFile(w->fetched_files, me->dihandle.c_str());
        // Decoded off the frame; installed by a later poll.
        if (me->load_type == LOAD_FACING || me->load_type == LOAD_TEXTURE) picture_file_arrived(me);
        // A texture asked for the file while it came as a picture, and waited on this fetch.
        if (me->load_type == LOAD_FACING && w->texture_names &&
            !find_textures_by_file(w, me->dihandle).empty()) {
            UrlLoad texture = *me;
            texture.load_type = LOAD_TEXTURE;
            picture_file_arrived(&texture);
        }
    } else if (status != NET_LOADED) {
        if (!me->error.empty())
            trace_printf("Couldn't load %s: %s\n", me->url.c_str(), me->error.c_str());
        loadurl_add_to_failure_list(me->url.c_str());
    }
    if (load_universe) hashTable_remove(load_universe->pending_loads, me->outputfile);
    loadurl_delete(me, status);
    return 0;
}

int loadurl_should_we_try_again(const char* url) {
    return load_universe && in_table(load_universe->failed_loads, url) ? 0 : 1;
}

void loadurl_add_to_failure_list(const char* url) {
    if (!load_universe || !url || in_table(load_universe->failed_loads, url)) return;
    hashTable_insert<UrlLoad*>(load_universe->failed_loads, url, nullptr);
}

int loadurl_loads_in_progress() {
    return loads_in_progress;
}

uint64_t loadurl_running_bytes() {
    uint64_t bytes = 0;
    if (load_universe && load_universe->pending_loads)
        hashTable_enumerate(load_universe->pending_loads, [&bytes](HashEntry<UrlLoad*>& entry) {
            if (entry.value) bytes += output_bytes(entry.value->output);
        });
    return bytes;
}

void libwww_check() {
    if (moxgp_open_connections() != 0 || loads_in_progress != 0 || pictures_to_install() != 0)
        poll_sockets_once();
}

int poll_sockets_once() {
    int result = net_serve_clients();
    if (loads_in_progress != 0) {
        mirror_fetcher().poll(fetch_done);
        fetch_queue_run([](UrlLoad* me) { terminate_handler(me, NET_ERROR); });
    }
    install_decoded_pictures();
    return result;
}
