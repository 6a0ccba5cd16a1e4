// Web view plugins register here.
