# XML document layer over libxml2.
