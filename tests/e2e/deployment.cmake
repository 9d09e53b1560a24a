# Test deployment values: test domains and a start URL on the local fake service, which the web
# view reaches through the fake service acting as its HTTP proxy.
set(QUILLMERE_SERVICE_DOMAINS "cloud.test;vendor.test;cloud.test.cn;vendor.test.cn" CACHE STRING "")
set(QUILLMERE_SERVICE_HOSTS "www.cloud.test;www.cloud.test.cn" CACHE STRING "")
set(QUILLMERE_START_URL "http://www.cloud.test/notes/" CACHE STRING "")
set(QUILLMERE_UPDATE_ENDPOINTS "http://releases.cloud.test/releases/latest/download/latest.json" CACHE STRING "")
# The public half of a throwaway key made for the tests (tests/e2e/keys/); the end-to-end release
# server signs its packages with the committed test secret key.
set(QUILLMERE_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjM1NkVFRTFFNTg3NUExMwpSV1FUV29mbDRlNVdJd204cm1VM2pVU0tkWU4rRnBqYVFLT2xsYkd2UThQOGprQTdraHlKUk85Uwo=" CACHE STRING "")
# The local release server speaks plain HTTP; the test build installs what it finds, as a
# release build does, so that a bad package is refused as it would be for a user.
set(QUILLMERE_UPDATE_INSECURE_TRANSPORT ON CACHE BOOL "")
set(QUILLMERE_INSTALLABLE_BUILD ON CACHE STRING "")
