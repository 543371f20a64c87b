// loadurl: the network library's set-up, mirror fetches into the cache, and the per-frame
// network poll.
#pragma once

#include "objects/object.h"

#include <cstdio>
#include <string>

struct Universe;
struct World;

inline constexpr int LOAD_FACING = 1;  // a picture of an object for one viewing direction
inline constexpr int LOAD_TEXTURE = 2; // a world texture

// One mirror fetch, from loadurl_new to loadurl_delete.
struct UrlLoad {
    std::FILE* output = nullptr; // open while the fetch runs; bytes go to tempfile
    std::string outputfile;      // where the file goes once it has loaded
    std::string tempfile;        // beside outputfile; renamed into place on success
    int32_t load_type = 0;
    ObjectID objectID = 0; // load type 1
    int32_t facing = 0;    // load type 1
    int32_t texture_index = 0;
    std::string url;
    std::string dihandle; // the file's name relative to w's di_dir
    World* w = nullptr;
    std::string error;    // why the transfer failed, for the trace
    uint64_t arrived = 0; // bytes written, known once the output is closed
};

// Library set-up: the request log "wwwlib.log" in home_path, the fetcher, no tracing.
int libwww_init(const std::string& home_path);
void libwww_cleanup();

// Creates the Universe's pending_loads and failed_loads; 1, or 0 when one cannot be made.
int loadurl_init(Universe* u);

int loadurl_request_facing_load(const char* url, const char* output_file, const char* dihandle,
                                ObjectID objectID, int facing, World* w);
int loadurl_request_world_texture_load(const char* url, const char* output_file,
                                       const char* dihandle, int texture_index, World* w);
int request_URL_load(const char* URL, const char* outfile, const char* dihandle, int load_type,
                     ObjectID objectID, int facing, int texture_index, World* w);
UrlLoad* loadurl_new(int load_type, ObjectID objectID, int facing, int texture_index,
                     const char* url, const char* dihandle, World* w);
int loadurl_delete(UrlLoad* me, int status);
int LoadURLToFile(UrlLoad* me, const char* URL, const char* filename);
// Called once when a fetch has ended (its file already in place when status is 200).
int terminate_handler(UrlLoad* me, int status);

int loadurl_should_we_try_again(const char* url);
void loadurl_add_to_failure_list(const char* url);
int loadurl_loads_in_progress();
// Bytes the running fetches have written so far.
uint64_t loadurl_running_bytes();

// The per-frame poll: one pass without waiting, and nothing at all while no connection and
// no fetch exists.
void libwww_check();
int poll_sockets_once();
