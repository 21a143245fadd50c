self.__BUILD_MANIFEST = { "/": ["static/chunks/page-02b7f6d94c18.js"], sortedPages: ["/"] };
self.__BUILD_MANIFEST_CB && self.__BUILD_MANIFEST_CB();
