# Sourced by the test and demo commands from the project's root.
# The picture libraries (PNG and JPEG needed, WebP optional), libarchive and
# nlohmann-json on a fresh Debian machine: installed with apt-get when
# missing and run as root. With LEVELRAY_TEST_TOOLS=1 (the test command) also
# the tools only tests use: a browser for the gallery page, GNU parallel and
# jq for the shard recipe, man for the manual page; their tests are skipped
# without them.
if command -v dpkg >/dev/null 2>&1; then
    missing=()
    wanted=(libpng-dev libjpeg62-turbo-dev libwebp-dev libarchive-dev nlohmann-json3-dev pkg-config)
    if [ "${LEVELRAY_TEST_TOOLS:-}" = 1 ]; then
        wanted+=(chromium parallel jq man-db)
    fi
    for package in "${wanted[@]}"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
            echo "Installing ${missing[*]}"
            apt-get update
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
        else
            echo "Missing packages: ${missing[*]} (install them with apt-get as root)"
        fi
    fi
fi
