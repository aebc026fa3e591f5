module tavelo.example/gobench

go 1.19
